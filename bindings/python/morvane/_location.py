"""Where libmorvane lies, seen from this package's folder: in a source tree, the default build's
library (the install writes the installed tree's own path over this file)."""
LIBRARY_FROM_PACKAGE = "../../../build/default/libmorvane.so.1"
