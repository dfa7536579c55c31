#pragma once
// For tests of the client without a credential store. Elsewhere the tests cut the store
// off by giving the program a session bus of its own (tests/client/isolatedhome.h); the
// Windows Credential Manager always answers, so there this makes the store of the whole
// process answer as one that cannot be reached. Windows only.
void MakePasswordStoreUnreachableForTesting();

// Makes the Windows store keep the password under `target` instead of the client's own
// entry, so that a test of the real Credential Manager leaves the user's entry alone.
class QString;
void UsePasswordStoreTargetForTesting(const QString& target);
