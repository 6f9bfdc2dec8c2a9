// The object the test programs' shared precompiled headers are built with: CMake needs a source to hang them on.
