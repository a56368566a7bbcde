#include "platform/portal/screenshot.h"

#include "toolkit/error.h"

#include <QFile>
#include <QSocketNotifier>
#include <QUrl>

#include <dbus/dbus.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>

namespace {

constexpr const char *kPortal = "org.freedesktop.portal.Desktop";
constexpr const char *kRequest = "org.freedesktop.portal.Request";

struct FreeMessage {
    void operator()(DBusMessage *message) const { dbus_message_unref(message); }
};
using Message = std::unique_ptr<DBusMessage, FreeMessage>;

struct CloseConnection {
    void operator()(DBusConnection *connection) const {
        dbus_connection_close(connection);
        dbus_connection_unref(connection);
    }
};

class BusError {
public:
    BusError() { dbus_error_init(&error_); }
    ~BusError() { dbus_error_free(&error_); }
    BusError(const BusError &) = delete;
    BusError &operator=(const BusError &) = delete;
    DBusError *operator&() { return &error_; }
    bool Is(const char *name) const { return dbus_error_has_name(&error_, name); }
    QString Text() const { return QString::fromUtf8(error_.message ? error_.message : "unknown"); }

private:
    DBusError error_;
};

Error Failure(const QString &reason) {
    return Error(QStringLiteral("Cannot read the screen (%1).").arg(reason));
}

// What a Response signal says: the portal's code and, on success, where it saved the picture.
struct Response {
    uint32_t code = 2;
    QString file;
};

Response ReadResponse(DBusMessage *signal) {
    Response response;
    DBusMessageIter args;
    if (!dbus_message_iter_init(signal, &args) ||
        dbus_message_iter_get_arg_type(&args) != DBUS_TYPE_UINT32)
        return response;
    dbus_message_iter_get_basic(&args, &response.code);
    if (!dbus_message_iter_next(&args) || dbus_message_iter_get_arg_type(&args) != DBUS_TYPE_ARRAY)
        return response;
    DBusMessageIter results;
    dbus_message_iter_recurse(&args, &results);
    for (; dbus_message_iter_get_arg_type(&results) == DBUS_TYPE_DICT_ENTRY;
         dbus_message_iter_next(&results)) {
        DBusMessageIter entry, value;
        dbus_message_iter_recurse(&results, &entry);
        const char *key = nullptr;
        if (dbus_message_iter_get_arg_type(&entry) != DBUS_TYPE_STRING)
            continue;
        dbus_message_iter_get_basic(&entry, &key);
        if (std::strcmp(key, "uri") != 0 || !dbus_message_iter_next(&entry))
            continue;
        dbus_message_iter_recurse(&entry, &value);
        if (dbus_message_iter_get_arg_type(&value) != DBUS_TYPE_STRING)
            continue;
        const char *uri = nullptr;
        dbus_message_iter_get_basic(&value, &uri);
        response.file = QUrl::fromEncoded(QByteArray(uri)).toLocalFile();
    }
    return response;
}

// The portal writes a new file for every request (in the user's pictures folder, or one fixed
// name in the temporary folder): it is read once and goes. Only a plain file of this user is
// read or removed.
bool OwnPlainFile(const QString &file) {
    struct stat status {};
    return !file.isEmpty() && lstat(QFile::encodeName(file).constData(), &status) == 0 &&
           S_ISREG(status.st_mode) && status.st_uid == geteuid();
}

void Discard(const QString &file) {
    if (OwnPlainFile(file))
        unlink(QFile::encodeName(file).constData());
}

QImage ReadAndDiscard(const QString &file) {
    QImage picture;
    if (OwnPlainFile(file))
        picture.load(file);
    Discard(file);
    return picture;
}

} // namespace

// A private connection to the session bus, used from the program's thread alone. It follows
// the requests it made: its own answer, and any answer that came too late, whose file it removes.
class PortalScreenshot::Bus : public QObject {
public:
    Bus() {
        BusError error;
        connection_.reset(dbus_bus_get_private(DBUS_BUS_SESSION, &error));
        if (!connection_)
            throw Failure(QStringLiteral("no session bus to reach the desktop's screenshot "
                                         "portal: %1")
                              .arg(error.Text()));
        // The program goes on without the bus; it is not ended with it.
        dbus_connection_set_exit_on_disconnect(connection_.get(), false);
        QString sender = QString::fromLatin1(dbus_bus_get_unique_name(connection_.get()));
        sender.remove(0, 1).replace(QLatin1Char('.'), QLatin1Char('_'));
        requests_ = "/org/freedesktop/portal/desktop/request/" + sender.toStdString() + "/";
        // Every answer to this connection's requests, on whatever path: a portal older than the
        // token option names its own path only in the reply to the call, and may answer before
        // the reply has been read.
        const std::string rule = "type='signal',interface='" + std::string(kRequest) +
                                 "',member='Response',path_namespace='" +
                                 requests_.substr(0, requests_.size() - 1) + "'";
        dbus_bus_add_match(connection_.get(), rule.c_str(), nullptr);
    }

    QImage Take(std::chrono::milliseconds allowed) {
        using Clock = std::chrono::steady_clock;
        const Clock::time_point deadline = Clock::now() + allowed;
        auto left = [&] {
            return int(std::max<qint64>(
                0, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now())
                       .count()));
        };
        // The answer comes on a path the request's token decides.
        std::string path =
            requests_ + "dorvik" + std::to_string(getpid()) + "_" + std::to_string(++requestCount_);
        const std::string token = path.substr(requests_.size());
        Message reply;
        {
            BusError error;
            Message call(dbus_message_new_method_call(kPortal, "/org/freedesktop/portal/desktop",
                                                      "org.freedesktop.portal.Screenshot",
                                                      "Screenshot"));
            AppendOptions(call.get(), token);
            reply.reset(dbus_connection_send_with_reply_and_block(connection_.get(), call.get(),
                                                                  std::max(1, left()), &error));
            if (!reply) {
                if (error.Is(DBUS_ERROR_NO_REPLY) || error.Is(DBUS_ERROR_TIMEOUT)) {
                    Abandon(path);
                    throw Error(NoAnswer(allowed));
                }
                if (error.Is(DBUS_ERROR_SERVICE_UNKNOWN) || error.Is(DBUS_ERROR_UNKNOWN_METHOD) ||
                    error.Is(DBUS_ERROR_UNKNOWN_INTERFACE) || error.Is(DBUS_ERROR_UNKNOWN_OBJECT) ||
                    error.Is(DBUS_ERROR_NAME_HAS_NO_OWNER))
                    throw Error(NoPortal());
                throw Failure(
                    QStringLiteral("the desktop's screenshot portal failed: %1").arg(error.Text()));
            }
        }
        // Portals older than the token option answer on a path of their own.
        const char *handle = nullptr;
        if (dbus_message_get_args(reply.get(), nullptr, DBUS_TYPE_OBJECT_PATH, &handle,
                                  DBUS_TYPE_INVALID) &&
            handle != path)
            path = handle;
        for (;;) {
            while (Message message{dbus_connection_pop_message(connection_.get())}) {
                const char *from = dbus_message_get_path(message.get());
                if (!from || !dbus_message_is_signal(message.get(), kRequest, "Response"))
                    continue;
                if (from == path)
                    return Picture(ReadResponse(message.get()));
                Late(message.get());
            }
            if (left() == 0) {
                Abandon(path);
                throw Error(NoAnswer(allowed));
            }
            if (!dbus_connection_read_write(connection_.get(), left()))
                throw Failure(QStringLiteral("the session bus closed"));
        }
    }

private:
    static void AppendOptions(DBusMessage *call, const std::string &token) {
        DBusMessageIter args, options;
        const char *parent = "";
        dbus_message_iter_init_append(call, &args);
        dbus_message_iter_append_basic(&args, DBUS_TYPE_STRING, &parent);
        dbus_message_iter_open_container(&args, DBUS_TYPE_ARRAY, "{sv}", &options);
        AppendOption(&options, "handle_token", DBUS_TYPE_STRING, token.c_str());
        // No dialog: the picture of the whole screen, at once.
        AppendOption(&options, "interactive", DBUS_TYPE_BOOLEAN, false);
        AppendOption(&options, "modal", DBUS_TYPE_BOOLEAN, false);
        dbus_message_iter_close_container(&args, &options);
    }

    template <class T>
    static void AppendOption(DBusMessageIter *options, const char *key, int type, T value) {
        const char signature[] = {char(type), '\0'};
        DBusMessageIter entry, variant;
        dbus_uint32_t boolean = 0;
        const void *data = &value;
        if constexpr (std::is_same_v<T, bool>) {
            boolean = value;
            data = &boolean;
        }
        dbus_message_iter_open_container(options, DBUS_TYPE_DICT_ENTRY, nullptr, &entry);
        dbus_message_iter_append_basic(&entry, DBUS_TYPE_STRING, &key);
        dbus_message_iter_open_container(&entry, DBUS_TYPE_VARIANT, signature, &variant);
        dbus_message_iter_append_basic(&variant, type, data);
        dbus_message_iter_close_container(&entry, &variant);
        dbus_message_iter_close_container(options, &entry);
    }

    static QImage Picture(const Response &response) {
        if (response.code == 1)
            throw Error(Refused());
        if (response.code != 0)
            throw Failure(QStringLiteral("the desktop's screenshot portal failed"));
        const QImage picture = ReadAndDiscard(response.file);
        if (picture.isNull())
            throw Failure(QStringLiteral("the desktop's screenshot could not be read"));
        return picture.convertToFormat(QImage::Format_RGB32);
    }

    // The program stopped waiting: the answer, when it comes, only has its file removed. The
    // bus is watched from the event loop until then.
    void Abandon(const std::string &path) {
        abandoned_.insert(path);
        if (!notifier_) {
            int fd = -1;
            if (!dbus_connection_get_unix_fd(connection_.get(), &fd))
                return;
            notifier_ = new QSocketNotifier(fd, QSocketNotifier::Read, this);
            connect(notifier_, &QSocketNotifier::activated, this, &Bus::ReadLate);
        }
        notifier_->setEnabled(true);
        // An answer already read off the socket while the call waited would wake nothing.
        QMetaObject::invokeMethod(this, &Bus::ReadLate, Qt::QueuedConnection);
    }

    void ReadLate() {
        if (!dbus_connection_read_write(connection_.get(), 0)) {
            // The bus is gone, and with it every answer still to come.
            abandoned_.clear();
            notifier_->setEnabled(false);
            return;
        }
        while (Message message{dbus_connection_pop_message(connection_.get())})
            if (dbus_message_is_signal(message.get(), kRequest, "Response"))
                Late(message.get());
        if (abandoned_.empty())
            notifier_->setEnabled(false);
    }

    void Late(DBusMessage *signal) {
        const char *from = dbus_message_get_path(signal);
        const auto it = abandoned_.find(from ? from : "");
        if (it == abandoned_.end())
            return;
        abandoned_.erase(it);
        const Response response = ReadResponse(signal);
        if (response.code == 0)
            Discard(response.file);
    }

    std::unique_ptr<DBusConnection, CloseConnection> connection_;
    std::string requests_;
    unsigned requestCount_ = 0;
    std::set<std::string> abandoned_;
    QSocketNotifier *notifier_ = nullptr;
};

PortalScreenshot::PortalScreenshot() = default;
PortalScreenshot::~PortalScreenshot() = default;

QImage PortalScreenshot::Take(std::chrono::milliseconds allowed) {
    if (!bus_)
        bus_ = std::make_unique<Bus>();
    return bus_->Take(allowed);
}

QString PortalScreenshot::Refused() {
    return QStringLiteral("Cannot read the screen (the desktop did not allow the screenshot).");
}

QString PortalScreenshot::NoPortal() {
    return QStringLiteral("Cannot read the screen (the desktop offers no screenshot portal).");
}

QString PortalScreenshot::NoAnswer(std::chrono::milliseconds allowed) {
    return QStringLiteral("Cannot read the screen (the desktop's screenshot portal did not answer "
                          "within %1 s).")
        .arg((allowed.count() + 999) / 1000);
}
