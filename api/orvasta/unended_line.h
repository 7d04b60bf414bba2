// What an update does with a log file's last line that has no line end: a choice of the host
// (Kestrom32::setUnendedLastLine), since only the host knows whether its logs may still grow.
#pragma once

namespace orvasta {

enum class UnendedLastLine {
    // The file may still be written on: the line waits for its end, so that a line being
    // written is never stored in part. Without its end it is taken only once the file has
    // stayed as an update found it for an hour (in UTC, whatever the zone offset does), or
    // once a local file's time is over a day old. For databases that are updated again.
    Wait,
    // The file is finished: the line is its last line, taken as it stands. A whole request is
    // stored, a piece that is not one is counted unreadable, and a run warning names the file
    // and what became of the line. For a database made for one update and never updated
    // again, which could never take the line later.
    TakeAsLast,
};

}  // namespace orvasta
