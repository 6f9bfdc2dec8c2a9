#pragma once

#include <QString>

// A CA and a server certificate for 127.0.0.1/localhost, generated with openssl
// on first use in a temporary folder that lives as long as the test process.
struct TestCertificates {
    QString caPath;
    QString certPath;
    QString keyPath;
    static const TestCertificates &get();
};
