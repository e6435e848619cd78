#include "icaltext.h"

#include <QtGlobal>

#include <algorithm>
#include <cstring>

namespace {
// libical keeps only the first 500 values of a comma list, so an EXDATE
// or RDATE with more would bring excluded days back, or lose dates. Such a
// line becomes several lines of the same property, this many values each.
constexpr int kValuesPerLine = 100;

// A content line of that property name: the name, then ';' or ':'.
bool named(const char *line, qsizetype length, const char *name)
{
    const qsizetype n = qstrlen(name);
    return length > n && qstrnicmp(line, name, n) == 0 && (line[n] == ':' || line[n] == ';');
}

bool isDateList(const char *line, qsizetype length)
{
    return named(line, length, "EXDATE") || named(line, length, "RDATE");
}
} // namespace

QByteArray IcalText::withDateListsSplit(const QByteArray &text)
{
    QByteArray out;
    bool changed = false;
    qsizetype copiedUpTo = 0;
    qsizetype pos = 0;
    while (pos < text.size()) {
        const char *line = text.constData() + pos;
        const char *newline = static_cast<const char *>(std::memchr(line, '\n', size_t(text.size() - pos)));
        qsizetype end = newline ? newline - text.constData() + 1 : text.size();
        // Only an EXDATE or RDATE line is looked at more closely; a folded
        // line starts with a blank, so it never looks like one.
        if (!isDateList(line, end - pos)) {
            pos = end;
            continue;
        }
        // The logical line: the physical line and its folded continuations.
        QByteArray logical;
        end = pos;
        do {
            const qsizetype next = text.indexOf('\n', end);
            const qsizetype lineEnd = next < 0 ? text.size() : next;
            QByteArray part = text.mid(end, lineEnd - end);
            if (part.endsWith('\r'))
                part.chop(1);
            logical += end == pos ? part : part.mid(1);
            end = next < 0 ? text.size() : next + 1;
        } while (end < text.size() && (text.at(end) == ' ' || text.at(end) == '\t'));
        if (logical.count(',') >= kValuesPerLine) {
            // The value starts after the first colon outside quotes.
            bool quoted = false;
            qsizetype colon = -1;
            for (qsizetype i = 0; i < logical.size() && colon < 0; ++i) {
                if (logical.at(i) == '"')
                    quoted = !quoted;
                else if (logical.at(i) == ':' && !quoted)
                    colon = i;
            }
            if (colon > 0) {
                if (!changed)
                    out.reserve(text.size() + text.size() / 8);
                changed = true;
                out += text.mid(copiedUpTo, pos - copiedUpTo);
                const QByteArray head = logical.left(colon + 1);
                const QList<QByteArray> values = logical.mid(colon + 1).split(',');
                for (qsizetype first = 0; first < values.size(); first += kValuesPerLine) {
                    out += head;
                    out += values.mid(first, kValuesPerLine).join(',');
                    out += "\r\n";
                }
                copiedUpTo = end;
            }
        }
        pos = end;
    }
    if (!changed)
        return text;
    out += text.mid(copiedUpTo);
    return out;
}

namespace {
// The text handed to libical's parser piece by piece: one memchr per line.
// libical's own string reader looks for the end of a line from the start
// of the rest each time, which takes minutes for a long line.
struct TextLines
{
    const char *pos;
    const char *end;

    static char *next(char *out, size_t size, void *data)
    {
        auto *lines = static_cast<TextLines *>(data);
        if (lines->pos >= lines->end || size < 2)
            return nullptr;
        const size_t room = std::min(size_t(lines->end - lines->pos), size - 1);
        const char *newline = static_cast<const char *>(std::memchr(lines->pos, '\n', room));
        const size_t length = newline ? size_t(newline - lines->pos) + 1 : room;
        std::memcpy(out, lines->pos, length);
        out[length] = '\0';
        lines->pos += length;
        return out;
    }
};
} // namespace

icalcomponent *IcalText::parse(const QByteArray &text, const Piece &piece)
{
    TextLines lines{text.constData() + piece.begin, text.constData() + piece.end};
    icalparser *parser = icalparser_new();
    icalparser_set_gen_data(parser, &lines);
    const icalerrorstate was = icalerror_get_error_state(ICAL_MALFORMEDDATA_ERROR);
    icalerror_set_error_state(ICAL_MALFORMEDDATA_ERROR, ICAL_ERROR_NONFATAL);
    icalcomponent *root = icalparser_parse(parser, &TextLines::next);
    icalerror_set_error_state(ICAL_MALFORMEDDATA_ERROR, was);
    icalparser_free(parser);
    return root;
}

namespace {

// A "BEGIN:" line of that component (blanks around the name allowed).
bool opens(const char *line, qsizetype length, const char *component)
{
    const char *from = line + 6;
    const char *to = line + length;
    while (from < to && (*from == ' ' || *from == '\t'))
        ++from;
    while (to > from && (to[-1] == ' ' || to[-1] == '\t'))
        --to;
    const qsizetype n = qstrlen(component);
    return to - from == n && qstrnicmp(from, component, n) == 0;
}

// The value of the content line that starts at line (after the first colon
// outside quotes), its folded continuations joined. Only short values are
// looked for (UID, a zone name): a longer line is cut.
QByteArray valueOf(const char *line, const char *textEnd)
{
    constexpr qsizetype kLongest = 4096;
    QByteArray logical;
    for (bool first = true; line < textEnd && logical.size() < kLongest; first = false) {
        const char *newline = static_cast<const char *>(std::memchr(line, '\n', size_t(textEnd - line)));
        const char *lineEnd = newline ? newline : textEnd;
        const char *from = first ? line : line + 1;
        const char *to = lineEnd > from && lineEnd[-1] == '\r' ? lineEnd - 1 : lineEnd;
        logical.append(from, qMin<qsizetype>(to - from, kLongest));
        if (!newline || newline + 1 >= textEnd || (newline[1] != ' ' && newline[1] != '\t'))
            break;
        line = newline + 1;
    }
    bool quoted = false;
    for (qsizetype i = 0; i < logical.size(); ++i) {
        if (logical.at(i) == '"')
            quoted = !quoted;
        else if (logical.at(i) == ':' && !quoted)
            return logical.mid(i + 1).trimmed();
    }
    return {};
}

// A TEXT value as it means: \\, \; \, and \n read as what they stand for,
// as libical reads a UID.
QByteArray unescaped(const QByteArray &value)
{
    if (!value.contains('\\'))
        return value;
    QByteArray out;
    out.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        const char c = value.at(i);
        if (c != '\\' || i + 1 == value.size()) {
            out += c;
            continue;
        }
        const char next = value.at(++i);
        out += next == 'n' || next == 'N' ? '\n' : next;
    }
    return out;
}

} // namespace

IcalText::Outline IcalText::outline(const QByteArray &text)
{
    Outline out;
    const char *const start = text.constData();
    const char *const end = start + text.size();
    int depth = 0;
    int calendar = -1;       // the VCALENDAR open at depth 1, or -1
    Piece piece;
    int pieceDepth = 0;      // 0 while no piece is open
    bool pieceIsEvent = false;
    for (const char *p = start; p < end;) {
        const char *newline = static_cast<const char *>(std::memchr(p, '\n', size_t(end - p)));
        const char *next = newline ? newline + 1 : end;
        qsizetype length = (newline ? newline : end) - p;
        if (length > 0 && p[length - 1] == '\r')
            --length;
        // A folded line starts with a blank, so never with BEGIN or END.
        if (length >= 6 && qstrnicmp(p, "BEGIN:", 6) == 0) {
            out.deepest = std::max(out.deepest, ++depth);
            if (out.deepest > kMaxNesting)
                return out;
            const bool event = opens(p, length, "VEVENT");
            if (depth == 1 && opens(p, length, "VCALENDAR")) {
                calendar = int(out.timeZoneNames.size());
                out.timeZoneNames.append(QByteArray());
            } else if (pieceDepth == 0 && ((depth == 1 && event) || (depth == 2 && calendar >= 0 && (event || opens(p, length, "VTIMEZONE"))))) {
                piece = Piece{p - start, 0, depth == 1 ? -1 : calendar, {}};
                pieceDepth = depth;
                pieceIsEvent = event;
            }
        } else if (length >= 4 && qstrnicmp(p, "END:", 4) == 0) {
            if (pieceDepth > 0 && depth == pieceDepth) {
                piece.end = next - start;
                (pieceIsEvent ? out.events : out.timezones).append(piece);
                pieceDepth = 0;
            }
            if (depth == 1)
                calendar = -1;
            depth = std::max(0, depth - 1);
        } else if (pieceDepth > 0 && pieceIsEvent && depth == pieceDepth && piece.uid.isEmpty() && named(p, length, "UID")) {
            piece.uid = unescaped(valueOf(p, end));
        } else if (depth == 1 && calendar >= 0 && named(p, length, "X-WR-TIMEZONE")) {
            out.timeZoneNames[calendar] = valueOf(p, end);
        }
        p = next;
    }
    if (pieceDepth > 0) { // cut short: libical reads what is there
        piece.end = text.size();
        (pieceIsEvent ? out.events : out.timezones).append(piece);
    }
    return out;
}
