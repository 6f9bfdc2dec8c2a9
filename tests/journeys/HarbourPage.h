#pragma once

// A web page served on this machine for the journeys that open one in the
// detail panel: "Harbour tide tables" at http://127.0.0.1:<port>/harbour.

#include <QHttpServer>
#include <QHttpServerResponse>

// The port `server` now listens on, 0 when it cannot listen.
inline quint16 serveHarbourPage(QHttpServer &server)
{
    server.route("/harbour", [] {
        return QHttpServerResponse("text/html", "<!doctype html><html><head><title>Harbour tide tables</title></head>"
                                                "<body><h1>High water at noon</h1></body></html>");
    });
    return server.listen(QHostAddress::LocalHost);
}
