/*
 * Writes each line to standard error with a "tvcard: " prefix, or to syslog once ToSystemLog has
 * opened it. The destructor closes syslog only when it was opened.
 */
#include "talvix/mount/MountLog.h"

#include <syslog.h>

#include <cstdio>

namespace talvix {

MountLog::~MountLog()
{
    if (syslog_)
        ::closelog();
}

void MountLog::ToSystemLog()
{
    if (!syslog_)
        ::openlog("tvcard", LOG_PID, LOG_USER);
    syslog_ = true;
}

void MountLog::Error(const std::string& text)
{
    Line(LOG_ERR, text);
}

void MountLog::Note(const std::string& text)
{
    Line(LOG_NOTICE, text);
}

void MountLog::Activity(const std::string& text)
{
    if (verbose_)
        Line(LOG_INFO, text);
}

void MountLog::Line(int priority, const std::string& text)
{
    if (syslog_)
        ::syslog(priority, "%s", text.c_str());
    else
        std::fprintf(stderr, "tvcard: %s\n", text.c_str());
}

}  // namespace talvix
