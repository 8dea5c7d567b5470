/*
 * Starts the keyring search on a thread at construction and joins it at destruction; QtReady loads
 * fonts.
 */
#include "app/startup.h"

#include "config/password_store.h"
#include "qt/fonts.h"

namespace velmo::app {

Startup::Startup() : keyring_(config::LookForKeyring()) {}

Startup::~Startup() {
  if (keyring_.joinable()) keyring_.join();
}

void Startup::QtReady() {
  qt::LoadFontsInBackground();
}

}  // namespace velmo::app
