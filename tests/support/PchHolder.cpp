// Holds the test programs' shared precompiled headers (cmake/QuorrelTesting.cmake).
int main() { return 0; }
