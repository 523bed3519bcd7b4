/*
 * Formats each Qt message into a timestamped record and writes it under one mutex, which also
 * guards the file pointer shared by the handler and its installer. Level filtering happens
 * earlier, in Qt's category rules, so the handler never checks the chosen level. Setting the level
 * and installing the file are independent and can come in either order.
 */
#include "core/logging.h"

#include "core/user_home.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QMutex>

#include <cstdio>

Q_LOGGING_CATEGORY(lc_connect, "kelvane.connect")
Q_LOGGING_CATEGORY(lc_ssh, "kelvane.ssh")
Q_LOGGING_CATEGORY(lc_config, "kelvane.config")
Q_LOGGING_CATEGORY(lc_update, "kelvane.update")
Q_LOGGING_CATEGORY(lc_views, "kelvane.views")
Q_LOGGING_CATEGORY(lc_notify, "kelvane.notify")
Q_LOGGING_CATEGORY(lc_history, "kelvane.history")
Q_LOGGING_CATEGORY(lc_watch, "kelvane.watch")

namespace {

QMutex log_lock;
QFile* log_file = nullptr; // guarded by log_lock

const char* level_name(QtMsgType type) {
    switch (type) {
    case QtDebugMsg: return "DEBUG";
    case QtInfoMsg: return "INFO";
    case QtWarningMsg: return "WARNING";
    case QtCriticalMsg: return "ERROR";
    case QtFatalMsg: return "FATAL";
    }
    return "?";
}

void write_message(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    // One arg() call fills all four places at once, so a "%1" inside the message stays as written.
    // Formatting before locking keeps the lock short.
    const QByteArray line =
        QStringLiteral("%1 %2 %3: %4\n")
            .arg(QDateTime::currentDateTime().toString(Qt::ISODateWithMs),
                 QString::fromLatin1(level_name(type)),
                 QString::fromLatin1(context.category ? context.category : "-"), message)
            .toUtf8();
    QMutexLocker lock(&log_lock);
    std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stderr);
    if (log_file) {
        log_file->write(line);
        // Flushed per message, so a crash leaves no finished line in QFile's buffer.
        log_file->flush();
    }
}

} // namespace

QStringList log_levels() {
    return {QStringLiteral("DEBUG"), QStringLiteral("INFO"), QStringLiteral("WARNING"),
            QStringLiteral("ERROR")};
}

QString log_file_path() {
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    if (state.isEmpty())
        state = user_home_dir() + QStringLiteral("/.local/state");
    return QDir(state).filePath(QStringLiteral("kelvane/kelvane.log"));
}

QString install_log_file() {
    QMutexLocker lock(&log_lock);
    // After a success, further calls only return the path; after a failed open, the next call
    // tries again.
    if (!log_file) {
        const QString path = log_file_path();
        QDir().mkpath(QFileInfo(path).absolutePath());
        auto* file = new QFile(path);
        if (file->open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text))
            log_file = file;
        else
            delete file;
        // Installed even without a file, since the handler also serves standard error.
        qInstallMessageHandler(write_message);
    }
    return log_file ? log_file->fileName() : QString();
}

void set_log_level(const QString& level) {
    int wanted = static_cast<int>(log_levels().indexOf(level.toUpper()));
    if (wanted < 0)
        wanted = 1;
    // Must keep the order of log_levels(), as both share the index: "warning" gives 2, so debug
    // and info become false, warning and critical true.
    const char* names[] = {"debug", "info", "warning", "critical"};
    QString rules;
    for (int i = 0; i < 4; ++i)
        rules += QStringLiteral("kelvane.*.%1=%2\n")
                     .arg(QLatin1String(names[i]),
                          i >= wanted ? QStringLiteral("true") : QStringLiteral("false"));
    QLoggingCategory::setFilterRules(rules);
}
