// servers.json, config.json and an export file as the store reads them.
#include "config/config_manager.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>

namespace {

void put(const QString& path, const uint8_t* data, size_t size) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size)) !=
            static_cast<qint64>(size))
        __builtin_trap(); // the fuzzer's own scratch folder must be writable
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static QTemporaryDir scratch;
    const QString dir = scratch.path() + QStringLiteral("/cfg");
    QDir(dir).removeRecursively();
    const ConfigManager store(dir);

    put(store.servers_file, data, size);
    try {
        (void)store.load_servers();
    } catch (const ConfigError&) {
    }
    put(store.app_config_file, data, size);
    try {
        (void)store.load_app_config();
    } catch (const ConfigError&) {
    }
    // The same bytes as an export file, imported over the stored files.
    const QString import = scratch.path() + QStringLiteral("/import.json");
    put(import, data, size);
    try {
        store.import_config(import);
    } catch (const ConfigError&) {
    }
    // Checked whole first, as the window imports: what is read is written
    // back, and reads the same.
    try {
        const ConfigManager::ExportContents contents = store.read_export(import);
        store.apply_export(contents);
        if (contents.servers && store.load_servers().size() != contents.servers->size())
            __builtin_trap();
    } catch (const ConfigError&) {
    }
    return 0;
}
