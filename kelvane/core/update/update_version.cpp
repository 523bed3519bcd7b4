/*
 * Orders two version strings and returns exactly -1, 0 or 1; check_for_updates relies on the 1.
 * Both are split at dots and hyphens, the shorter is padded with zeros, and the first differing
 * piece decides: 1.10 is above 1.9.
 */
#include "core/update/update_manager.h"

#include <QList>

#include <algorithm>
#include <vector>

// Version numbers compared piece by piece: numbers by value, other pieces by
// their code points. Kept apart from the download so that the comparison
// is tested and fuzzed without a network library.

namespace {

struct Piece {
    bool number = false;
    QString text; // digits without leading zeros for numbers
};

std::vector<Piece> pieces_of(const QString& version) {
    std::vector<Piece> pieces;
    QString v = version;
    v.replace(QLatin1Char('-'), QLatin1Char('.'));
    for (const QString& raw : v.split(QLatin1Char('.'))) {
        QString t = raw.trimmed();
        // One leading plus is dropped for the number test, so "+5" counts as 5; a piece that is no
        // number keeps its raw text.
        if (t.startsWith(QLatin1Char('+')))
            t.remove(0, 1);
        bool digits = !t.isEmpty();
        for (const QChar c : t)
            digits = digits && c >= QLatin1Char('0') && c <= QLatin1Char('9');
        if (digits) {
            // Keeps the last digit: "007" becomes "7" and "000" becomes "0".
            qsizetype i = 0;
            while (i + 1 < t.size() && t[i] == QLatin1Char('0'))
                ++i;
            pieces.push_back({true, t.mid(i)});
        } else {
            pieces.push_back({false, raw});
        }
    }
    return pieces;
}

int sign(int v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); }

int compare_code_points(const QString& a, const QString& b) {
    // UTF-16 units would sort characters beyond U+FFFF, stored as surrogates, below U+FF5E.
    const QList<uint> x = a.toUcs4(), y = b.toUcs4();
    for (qsizetype i = 0; i < std::min(x.size(), y.size()); ++i) {
        if (x[i] != y[i])
            return x[i] < y[i] ? -1 : 1;
    }
    return sign(static_cast<int>(x.size() - y.size()));
}

} // namespace

int UpdateManager::_compare_versions(const QString& first, const QString& second) {
    std::vector<Piece> a = pieces_of(first), b = pieces_of(second);
    const size_t n = std::max(a.size(), b.size());
    // Padding with number pieces makes "1.2" equal to "1.2.0".
    a.resize(n, Piece{true, QStringLiteral("0")});
    b.resize(n, Piece{true, QStringLiteral("0")});
    for (size_t i = 0; i < n; ++i) {
        int c = 0;
        if (a[i].number && b[i].number) {
            // Without leading zeros the longer number is the larger, so no conversion can
            // overflow.
            c = a[i].text.size() != b[i].text.size()
                    ? sign(static_cast<int>(a[i].text.size() - b[i].text.size()))
                    : compare_code_points(a[i].text, b[i].text);
        } else {
            c = compare_code_points(a[i].text, b[i].text);
        }
        if (c != 0)
            return c;
    }
    return 0;
}
