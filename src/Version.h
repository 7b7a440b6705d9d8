#pragma once

// The version of the engine library. The build reads the numbers from this
// header, so the package version that find_package() and pkg-config see is
// always the one compiled in. A program compares DBMS_VERSION_* at compile
// time and dbms::version() at run time, which tells the library it actually
// loaded (a shared one may be newer than the headers it was built with).

#define DBMS_VERSION_MAJOR 1
#define DBMS_VERSION_MINOR 0
#define DBMS_VERSION_PATCH 0
#define DBMS_VERSION_STRING "1.0.0"

namespace dbms {

// DBMS_VERSION_STRING of the library as it was built.
const char* version();

}  // namespace dbms
