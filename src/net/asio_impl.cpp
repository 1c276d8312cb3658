// Asio, its TLS layer and Beast, compiled once for the whole project (every target
// that uses them links corvane_net and gets the separate-compilation switches).
#include <boost/asio/impl/src.hpp>
#include <boost/asio/ssl/impl/src.hpp>
#include <boost/beast/src.hpp>
