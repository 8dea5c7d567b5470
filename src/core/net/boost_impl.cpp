// Asio's and Beast's own code, compiled once for the whole program instead of in every file that
// includes them (their separate-compilation mode: every user is built with the definitions of the
// velmo_boost target, and this file holds the definitions).
#include <boost/asio/impl/src.hpp>
#include <boost/asio/ssl/impl/src.hpp>
#include <boost/beast/src.hpp>
