/*
 * Compiles a query once in the constructor and then answers per line whether it matches and where.
 * Plain text goes through a prepared string matcher, a regular expression through a compiled one.
 * A pattern that does not compile leaves its reason in m_error, and from then on both queries find
 * nothing.
 */
#include "ui/docker/log_search.h"

#include <QCoreApplication>

LogSearch::LogSearch(const QString& pattern, Mode mode, Qt::CaseSensitivity case_sensitivity)
    : m_pattern(pattern), m_mode(mode), m_case(case_sensitivity) {
    if (m_pattern.isEmpty())
        return;
    if (m_mode == Mode::Text) {
        // Boyer-Moore with its table made once: a search over 200,000 lines
        // must not build anything per line.
        m_matcher = QStringMatcher(m_pattern, m_case);
        return;
    }
    QRegularExpression::PatternOptions options = QRegularExpression::NoPatternOption;
    if (m_case == Qt::CaseInsensitive)
        options |= QRegularExpression::CaseInsensitiveOption;
    m_expression = QRegularExpression(m_pattern, options);
    if (!m_expression.isValid()) {
        m_error = QCoreApplication::translate("LogSearch",
                                              "Ungültiger regulärer Ausdruck: %1 (an Stelle %2)")
                      .arg(m_expression.errorString())
                      .arg(m_expression.patternErrorOffset());
        return;
    }
    // Compiled (and JIT-compiled) now, not on the first of many lines.
    m_expression.optimize();
}

bool LogSearch::matches(QStringView line) const {
    // Comes before the validity test, so an empty search lets every line pass, while matches_in()
    // highlights nothing for it.
    if (m_pattern.isEmpty())
        return true;
    if (!is_valid())
        return false;
    if (m_mode == Mode::Text)
        return m_matcher.indexIn(line) >= 0;
    return m_expression.match(line).hasMatch();
}

QList<LogMatch> LogSearch::matches_in(QStringView line) const {
    QList<LogMatch> found;
    if (m_pattern.isEmpty() || !is_valid())
        return found;
    if (m_mode == Mode::Text) {
        const qsizetype length = m_pattern.size();
        // Goes on behind the last hit, so hits never overlap: "aa" in "aaaa" gives starts 0 and 2,
        // not 1.
        for (qsizetype at = m_matcher.indexIn(line); at >= 0;
             at = m_matcher.indexIn(line, at + length))
            found.append(LogMatch{at, length});
        return found;
    }
    QRegularExpressionMatchIterator it = m_expression.globalMatch(line);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        // An expression such as "a*" also matches the empty text between characters.
        if (match.capturedLength() > 0)
            found.append(LogMatch{match.capturedStart(), match.capturedLength()});
    }
    return found;
}
