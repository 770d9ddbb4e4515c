#include "ExcludeRules.h"

namespace {

bool is_players_own_file(const QString &relative_path)
{
    static const QLatin1String names[] = {
        QLatin1String("velkar.cfg"),           // the game settings file
        QLatin1String("QuorvaneLauncher"),     // the launcher, as built elsewhere
        QLatin1String("QuorvaneLauncher.exe"), // the launcher on the players' systems
    };
    for (const QLatin1String &name : names) {
        if (relative_path.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

} // namespace

ExcludeRules::ExcludeRules(const QStringList &patterns)
{
    _patterns.reserve(patterns.size());
    for (const QString &pattern : patterns)
        _patterns.append(wildcard_expression(pattern));
}

bool ExcludeRules::excludes(const QString &relative_path) const
{
    if (is_players_own_file(relative_path))
        return true;
    for (const QRegularExpression &expression : _patterns) {
        if (expression.match(relative_path).hasMatch())
            return true;
    }
    return false;
}

QRegularExpression ExcludeRules::wildcard_expression(const QString &pattern)
{
    // Literal runs are escaped whole so that a character outside the Basic Multilingual Plane
    // (two UTF-16 units) is never split by an escape.
    QString expression;
    QString literal;
    const auto flush_literal = [&] {
        expression += QRegularExpression::escape(literal);
        literal.clear();
    };
    for (int i = 0; i < pattern.size(); ++i) {
        const QChar c = pattern.at(i);
        if (c == QLatin1Char('*')) {
            flush_literal();
            expression += QLatin1String(".*");
        } else if (c == QLatin1Char('?')) {
            flush_literal();
            expression += QLatin1Char('.');
        } else if (c == QLatin1Char('[')) {
            // A set runs to the next "]" (a "]" right after "[" or "[!" belongs to the set);
            // without a closing "]" the "[" is an ordinary character.
            int j = i + 1;
            const bool negated = j < pattern.size() && pattern.at(j) == QLatin1Char('!');
            if (negated)
                ++j;
            const int first = j;
            if (j < pattern.size() && pattern.at(j) == QLatin1Char(']'))
                ++j;
            while (j < pattern.size() && pattern.at(j) != QLatin1Char(']'))
                ++j;
            if (j >= pattern.size()) {
                literal += c;
                continue;
            }
            flush_literal();
            // "-" keeps its meaning of a range; every other member is taken literally.
            QStringList pieces = pattern.mid(first, j - first).split(QLatin1Char('-'));
            for (QString &piece : pieces)
                piece = QRegularExpression::escape(piece);
            expression += QLatin1Char('[');
            if (negated)
                expression += QLatin1Char('^');
            expression += pieces.join(QLatin1Char('-'));
            expression += QLatin1Char(']');
            i = j;
        } else {
            literal += c;
        }
    }
    flush_literal();
    return QRegularExpression(QRegularExpression::anchoredPattern(expression),
                              QRegularExpression::DotMatchesEverythingOption);
}
