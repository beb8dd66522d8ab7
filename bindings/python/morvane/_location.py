"""Where libmorvane lies, seen from this package's folder: in a source tree, the default build's
library (the install writes the installed tree's own path over this file); and the project's
version, which the build checks against its own."""
LIBRARY_FROM_PACKAGE = "../../../build/default/libmorvane.so.1"
VERSION = "1.10"
