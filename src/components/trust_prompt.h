// The question asked when a server shows a certificate no authority vouches for (or a key other
// than the one pinned): the certificate is shown, and accepting it hands back the key to pin. A
// certificate for another host name is only shown: it cannot be trusted for this one.
#pragma once

#include <functional>
#include <string>

#include "net/certificate.h"

class QMessageBox;
class QWidget;

namespace velmo::components {

// Opens a window-modal question on `window` (deleted on close) and returns it; `accept` runs
// with the key when the user trusts it. `pinned` is the key trusted so far, if any.
QMessageBox* AskTrust(const net::CertificateInfo& met, const std::string& host,
                      const std::string& pinned, QWidget* window,
                      std::function<void(const std::string& key)> accept);

}  // namespace velmo::components
