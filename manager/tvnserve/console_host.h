// Runs one daemon without a window: decides logins, reports every change of the users on
// standard output (never waiting for it), and lets go of users whose connection has gone.
#pragma once

#include "report_output.h"
#include "serve_options.h"
#include "tvnsrv.h"

#include <map>
#include <string>

namespace tvn {

class ConsoleHost {
public:
    explicit ConsoleHost(ServeOptions options);
    ~ConsoleHost();
    ConsoleHost(const ConsoleHost&) = delete;
    ConsoleHost& operator=(const ConsoleHost&) = delete;

    // False when the daemon could not listen; errno then says why.
    bool Start();
    // "ADDRESS:PORT" the daemon listens on.
    std::string ListeningOn() const;
    void Stop();
    // Shows the users once for all the changes of one TVNProcessEvents call: re-listing every
    // user at each of them would keep the host busy with hundreds of clients.
    void ReportChanges();

private:
    static void DaemonNotify(int32_t event, LoginRequest* request);
    void ReportUsers();

    static ConsoleHost* current_;
    ServeOptions options_;
    FtpDaemonHandle daemon_ = nullptr;
    std::map<UserHandle, std::string> shown_;
    bool changed_ = false;
    ReportOutput output_;
};

} // namespace tvn
