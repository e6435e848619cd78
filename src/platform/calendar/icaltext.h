#pragma once

#include <QByteArray>
#include <QList>

#include <libical/ical.h>

// The text of an iCalendar file before libical sees it: its outline (where
// each VCALENDAR, VEVENT and VTIMEZONE begins and ends, and how deep its
// components nest), long date lists split, and one component at a time
// handed to libical's parser. A file is parsed event by event, so that its
// whole tree is never in memory at once (libical's tree of a 50 MB file
// takes half a gigabyte).
namespace IcalText {

// A component's lines: [begin, end) of the text.
struct Piece
{
    qsizetype begin = 0;
    qsizetype end = 0;
    int calendar = -1;     // the VCALENDAR it is in; -1 for a bare VEVENT
    QByteArray uid;        // a VEVENT's UID (unescaped); empty without one
};

struct Outline
{
    int deepest = 0;            // BEGIN nesting; the scan stops past kMaxNesting
    QList<QByteArray> timeZoneNames;  // each VCALENDAR's X-WR-TIMEZONE, or empty
    QList<Piece> events;
    QList<Piece> timezones;
};

// Deeper than any calendar nests (VCALENDAR, VEVENT, VALARM: three). libical
// frees components recursively, so a few hundred thousand levels would
// overflow the stack, and crash the service at every start while the file
// is there.
constexpr int kMaxNesting = 64;

Outline outline(const QByteArray &text);

// The text with every EXDATE and RDATE of more than 100 values split into
// lines of 100 (libical keeps only 500 values of a list); the same text,
// not copied, when there is none.
QByteArray withDateListsSplit(const QByteArray &text);

// libical's component for the piece of text, or null; the caller frees it.
icalcomponent *parse(const QByteArray &text, const Piece &piece);

} // namespace IcalText
