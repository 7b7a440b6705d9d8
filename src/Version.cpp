/*
 * Compiles the header's version string into the library, so a caller built with other headers
 * still gets the library's own.
 */
#include "Version.h"

namespace dbms {

const char* version() { return DBMS_VERSION_STRING; }

}  // namespace dbms
