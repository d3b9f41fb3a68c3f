// The environment the X tools (xdotool, xclip, xprop...) run in: the test's own with a UTF-8
// locale, whatever locale the test runs in. Without one xdotool reads no text it is given to
// type ("Invalid multi-byte sequence") and types nothing; an ssh session or a container often
// has the POSIX locale.
#pragma once
#include <QProcessEnvironment>

inline QProcessEnvironment toolenvironment() {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("LC_ALL", "C.UTF-8");
    return env;
}
