#pragma once

#include <QString>

#include <atomic>

// The TCP connection under an SSH session, opened by the program itself so
// that a connect can be given up at once (the window closes, the server is
// removed) instead of waiting out its time-out.
//
// Resolves `host`, then tries its addresses in turn until one accepts, for at
// most `timeout_seconds` in all; `cancelled` turning true ends the wait at
// once. Returns the connected socket (non-blocking, TCP_NODELAY), or -1 with
// the cause in *error, in the words of the connection's error texts. `where`
// names the server in them ("host" or "[host]:port").
int tcp_connect(const QString& host, int port, int timeout_seconds,
                const std::atomic<bool>& cancelled, const QString& where, QString* error);

// "Verbindungsaufbau abgebrochen": a connect given up before it was done.
QString connect_aborted_text();
