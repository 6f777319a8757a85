// SPDX-License-Identifier: MIT
#include "transfer.h"

#include <algorithm>

namespace tvn::ftp {

namespace {

// Runs one FTP transfer from command to final reply, the same way in both directions. Start
// readies the data path before it sends the command, then takes the connection and puts TLS on it
// if the control connection has TLS. Download or Upload moves the data and closes the connection,
// and Finish turns the last control reply into the result. An invalid connection from Start ends
// the transfer early, with the reason in result.error.
DataConnection Start(Control& control, DataPath& path, const std::string& command, Reply& early,
                     Transfer& result) {
    if (!path.Prepare(control, result.error))
        return {};
    if (!control.Send(command)) {
        result.error = "control connection lost";
        return {};
    }
    DataConnection data = path.Take(control, early, result.error);
    if (data.Valid() && control.Tls() && !data.Encrypt(*control.Tls())) {
        result.error = "TLS handshake on the data connection failed";
        return {};
    }
    return data;
}

// The final reply, after a 150 that may not have been read yet.
void Finish(Control& control, const Reply& early, Transfer& result) {
    Reply reply = early;
    // Code 0 is below 200 too, so without the break a lost connection would be read again and
    // again. An early reply of 200 or more is already final and nothing is read.
    while (reply.code < 200)
        if ((reply = control.Read()).code == 0)
            break;
    result.ok = reply.code == 226;
    if (!result.ok)
        result.error = "final reply: " + (reply.code ? reply.text : "connection lost");
}

} // namespace

Transfer Download(Control& control, DataPath& path, const std::string& command, char* buffer,
                  uint64_t* lines) {
    Transfer result;
    Reply early;
    DataConnection data = Start(control, path, command, early, result);
    if (!data.Valid())
        return result;
    const int64_t got = data.Drain(buffer, lines);
    data.Close();
    Finish(control, early, result);
    // Checked after Finish, which sets ok and may set error itself: a 226 must not hide a failed
    // receive.
    if (got < 0) {
        result.ok = false;
        result.error = "data receive failed";
    }
    result.bytes = got < 0 ? 0 : uint64_t(got);
    return result;
}

Transfer Upload(Control& control, DataPath& path, const std::string& command, uint64_t size,
                std::string_view pattern) {
    Transfer result;
    Reply early;
    DataConnection data = Start(control, path, command, early, result);
    if (!data.Valid())
        return result;
    bool sent = true;
    for (uint64_t left = size; left > 0 && sent;) {
        // With size 10 and a 4-byte pattern the pieces are 4, 4 and 2 bytes.
        const std::string_view piece =
            pattern.substr(0, size_t(std::min<uint64_t>(left, pattern.size())));
        sent = data.Send(piece);
        left -= piece.size();
        result.bytes += sent ? piece.size() : 0;
    }
    // Closing marks the end of the file in FTP's stream mode, so it must come before the wait for
    // the final reply.
    data.Close();
    Finish(control, early, result);
    if (!sent) {
        result.ok = false;
        result.error = "data send failed";
    }
    return result;
}

} // namespace tvn::ftp
