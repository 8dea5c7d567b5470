// The only file that sees the endpoint's build settings, so that changing them rebuilds little.
#include "update/update.h"

#ifndef VELMO_UPDATE_BASE_URL
#define VELMO_UPDATE_BASE_URL ""
#endif
#ifndef VELMO_UPDATE_API_KEY
#define VELMO_UPDATE_API_KEY ""
#endif

namespace velmo::update {

const Endpoint& BuildEndpoint() {
  static const Endpoint endpoint{VELMO_UPDATE_BASE_URL, VELMO_UPDATE_API_KEY};
  return endpoint;
}

}  // namespace velmo::update
