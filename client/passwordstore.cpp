/*
 * Reads and writes the remembered password through QtKeychain jobs. Each request builds a job,
 * sets its key and hands it to RunBounded, which turns the asynchronous answer into a blocking one
 * by spinning a local event loop. The outcome is then translated into a Status, or into true or
 * false with a reason.
 */
#include "passwordstore.h"

#include <QEventLoop>
#include <QTimer>
#include <memory>
#include <qt6keychain/keychain.h>

namespace {

struct Outcome {
  bool done = false;
  QKeychain::Error error = QKeychain::NoError;
  QString errorString;
  QByteArray data;
};

// Runs `job` to completion or until `waitMs` passed. A job that is still running when the
// wait ends deletes itself once it finishes; it no longer reports to us.
std::shared_ptr<Outcome> RunBounded(QKeychain::Job* job, int waitMs) {
  auto outcome = std::make_shared<Outcome>();
  job->setAutoDelete(true);
  job->setInsecureFallback(false);  // never a plain-text settings file
  QEventLoop loop;
  QObject::connect(job, &QKeychain::Job::finished, &loop, [outcome, &loop](QKeychain::Job* j) {
    outcome->done = true;
    outcome->error = j->error();
    outcome->errorString = j->errorString();
    if (auto* read = qobject_cast<QKeychain::ReadPasswordJob*>(j)) outcome->data = read->binaryData();
    loop.quit();
  });
  QTimer::singleShot(waitMs, &loop, &QEventLoop::quit);
  job->start();
  // A job that finished inside start() has already called quit(), which has no effect on a loop
  // not yet running; exec() would then sit out the whole waitMs. User input is held back so that
  // no click re-enters the client meanwhile.
  if (!outcome->done) loop.exec(QEventLoop::ExcludeUserInputEvents);
  QObject::disconnect(job, &QKeychain::Job::finished, &loop, nullptr);
  return outcome;
}

}  // namespace

PasswordStore::ReadResult PasswordStore::Read() const {
  auto* job = new QKeychain::ReadPasswordJob(Service());
  job->setKey(Key());
  auto outcome = RunBounded(job, waitMs_);
  // Tested first: after a timeout error still holds NoError, which would pass for Found with an
  // empty password.
  if (!outcome->done) return {Status::Unavailable, {}, QStringLiteral("keine Antwort")};
  if (outcome->error == QKeychain::NoError) return {Status::Found, outcome->data, {}};
  if (outcome->error == QKeychain::EntryNotFound) return {Status::NotFound, {}, {}};
  return {Status::Unavailable, {}, outcome->errorString};
}

bool PasswordStore::Write(const QByteArray& password, QString* error) const {
  auto* job = new QKeychain::WritePasswordJob(Service());
  job->setKey(Key());
  job->setBinaryData(password);
  auto outcome = RunBounded(job, waitMs_);
  QString why;
  if (!outcome->done) why = QStringLiteral("keine Antwort");
  else if (outcome->error != QKeychain::NoError) why = outcome->errorString;
  else return true;
  if (error) *error = why;
  return false;
}
