// Version comparison (two versions split at the first line feed) and the
// version document the download site sends.
#include "core/text/json_text.h"
#include "core/update/update_manager.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Built once and used again for later inputs, so a run costs only the parsing.
    static UpdateManager manager(QStringLiteral("https://fuzz.example"), QString(), {});
    const std::string_view input(reinterpret_cast<const char*>(data), size);

    const auto cut = input.find('\n');
    // Without a line feed `cut` is npos: the first version is the whole input and the second is
    // empty. "1.2\n1.3" gives "1.2" and "1.3".
    const std::string_view first = input.substr(0, cut);
    const std::string_view second = cut == std::string_view::npos ? "" : input.substr(cut + 1);
    const QString a = QString::fromUtf8(first.data(), static_cast<qsizetype>(first.size()));
    const QString b = QString::fromUtf8(second.data(), static_cast<qsizetype>(second.size()));
    const int ab = UpdateManager::_compare_versions(a, b);
    const int ba = UpdateManager::_compare_versions(b, a);
    if (ab != -ba || UpdateManager::_compare_versions(a, a) != 0)
        __builtin_trap(); // the comparison must be antisymmetric

    // The document is read from the whole input, not from one half. Values other than objects stop
    // here, so the version parser is handed objects only.
    const nlohmann::json doc = parse_json(input);
    if (doc.is_object()) {
        try {
            (void)manager._parse_version_document(doc);
        } catch (const UpdateDocumentError&) {
        }
    }
    return 0;
}
