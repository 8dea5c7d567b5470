// The question asked when a server's certificate stopped a connection (one no authority vouches
// for, or a key other than the one accepted), written once for the connection test and the
// offline band's "Review certificate…": the certificate is read (on a worker, with its timeout)
// and shown, a name it is not made out to said plainly, and accepting it hands back the key to
// pin. A key whose private half is public (the certificate every Domoticz ships) is never offered
// as trusted: the question says what it is and how to end it, and offers to connect anyway.
#pragma once

#include <functional>
#include <string>

#include "backend/connection_check.h"

class QMessageBox;
class QWidget;

namespace velmo::components {

// Opens a window-modal question on `window` (deleted on close) and returns it; `accept` runs
// with the key when the user takes it. `pinned` is the key accepted so far, if any.
QMessageBox* AskTrust(const core::ServerCertificate& met, const std::string& host,
                      const std::string& pinned, QWidget* window,
                      std::function<void(const std::string& key)> accept);

// Reads the certificate `host`:`port` shows, then asks as AskTrust does; when it cannot be read
// a message on `window` says why. Nothing is shown once `window` is gone.
void ReviewCertificate(const std::string& host, int port, const std::string& pinned,
                       QWidget* window, std::function<void(const std::string& key)> accept);

}  // namespace velmo::components
