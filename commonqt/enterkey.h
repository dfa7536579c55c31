#pragma once
// Both windows take a target typed into their Soll field when Enter is released there.
class QEvent;

// Whether `event` is the release of Return or Enter, not an auto-repeat.
bool IsEnterRelease(const QEvent* event);
