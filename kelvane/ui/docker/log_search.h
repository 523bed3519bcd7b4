#pragma once

#include <QList>
#include <QRegularExpression>
#include <QString>
#include <QStringMatcher>
#include <QStringView>

// Where something was found in a line: the first character and how many.
struct LogMatch {
    qsizetype start = 0;
    qsizetype length = 0;
    friend bool operator==(const LogMatch&, const LogMatch&) = default;
};

// What the log view looks for: plain text (any case unless told otherwise)
// or a regular expression. Made once for a query and then asked of every
// line, so that nothing is compiled or folded per line.
class LogSearch {
public:
    enum class Mode { Text, RegularExpression };

    // Looks for nothing: every line passes it and none is found by it.
    LogSearch() = default;
    explicit LogSearch(const QString& pattern, Mode mode = Mode::Text,
                       Qt::CaseSensitivity case_sensitivity = Qt::CaseInsensitive);

    const QString& pattern() const { return m_pattern; }
    Mode mode() const { return m_mode; }
    Qt::CaseSensitivity case_sensitivity() const { return m_case; }
    bool is_empty() const { return m_pattern.isEmpty(); }
    // False for a regular expression that does not compile; error() says why.
    bool is_valid() const { return m_error.isEmpty(); }
    QString error() const { return m_error; }

    // Whether the line holds a match. An empty search matches every line, an
    // invalid one none.
    bool matches(QStringView line) const;
    // Every match in the line, left to right, none of them empty (an
    // expression that matches nothing at a place highlights nothing there).
    QList<LogMatch> matches_in(QStringView line) const;

private:
    QString m_pattern;
    Mode m_mode = Mode::Text;
    Qt::CaseSensitivity m_case = Qt::CaseInsensitive;
    QString m_error;
    QStringMatcher m_matcher;
    QRegularExpression m_expression;
};
