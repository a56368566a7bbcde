#include "platform/portal/screenshot.h"

#include "base/error.h"

#include <QFile>
#include <QImageReader>
#include <QSocketNotifier>
#include <QUrl>

#include <dbus/dbus.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <map>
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
// name in the temporary folder): it is read once and goes. The name is opened once, not
// following a link in its last step, and only a plain file of this user is read; the name is
// removed only while it still names the file that was read.
class PortalFile {
public:
    explicit PortalFile(const QString &file) : name_(QFile::encodeName(file)) {
        if (name_.isEmpty())
            return;
        const int fd = open(name_.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            return;
        if (fstat(fd, &status_) != 0 || !S_ISREG(status_.st_mode) || status_.st_uid != geteuid()) {
            close(fd);
            return;
        }
        if (!file_.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
            close(fd);
    }
    PortalFile(const PortalFile &) = delete;
    PortalFile &operator=(const PortalFile &) = delete;

    bool Usable() const { return file_.isOpen(); }
    QIODevice *Device() { return &file_; }

    void Remove() {
        if (!Usable())
            return;
        struct stat now {};
        if (lstat(name_.constData(), &now) == 0 && now.st_dev == status_.st_dev &&
            now.st_ino == status_.st_ino)
            unlink(name_.constData());
    }

private:
    QByteArray name_;
    struct stat status_ {};
    QFile file_;
};

// Two 8K outputs side by side already pass the toolkit's default limit for a decoded picture
// (256 MiB); the portal's picture is read up to this many pixels.
constexpr qint64 kLargestPicture = qint64(16384) * 16384;

QImage ReadPicture(QIODevice *device) {
    QImageReader reader(device);
    const QSize size = reader.size();
    if (!size.isValid())
        return reader.read(); // a kind of file that does not tell its size first: the default limit
    if (size.isEmpty() || qint64(size.width()) * size.height() > kLargestPicture)
        return {};
    // The limit is the process's: raised for this read alone, to what this picture needs at up
    // to 8 bytes a pixel, and set back before anything else runs on the program's thread, which
    // is the only one reading pictures.
    struct Limit {
        const int before = QImageReader::allocationLimit();
        ~Limit() { QImageReader::setAllocationLimit(before); }
    } limit;
    const qint64 needed = ((qint64(size.width()) * size.height() * 8) >> 20) + 1;
    if (limit.before != 0 && needed > limit.before)
        QImageReader::setAllocationLimit(int(needed));
    return reader.read();
}

void Discard(const QString &file) {
    PortalFile(file).Remove();
}

QImage ReadAndDiscard(const QString &file) {
    PortalFile portalFile(file);
    if (!portalFile.Usable())
        return {};
    QImage picture = ReadPicture(portalFile.Device());
    portalFile.Remove();
    return picture;
}

// What is left of the time until the deadline, in whole milliseconds, never below zero: what
// libdbus's calls take as their time-out.
int MillisecondsLeft(std::chrono::steady_clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    return int(std::max<qint64>(0, left.count()));
}

} // namespace

// A private connection to the session bus, used from the program's thread alone. It follows
// the requests it made: its own answer, and any answer that came too late, whose file it removes.
// Answers are taken from the portal's own connection alone: any program on the bus may send a
// Response on the path of a request, whose token is no secret.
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
    }

    // A late answer still owed when the program ends is waited for a short while, so that its
    // file does not stay behind; ending stays quick.
    ~Bus() override { SettleLate(kExitWait); }

    QImage Take(std::chrono::milliseconds allowed) {
        using Clock = std::chrono::steady_clock;
        const Clock::time_point deadline = Clock::now() + allowed;
        const auto left = [deadline] { return MillisecondsLeft(deadline); };
        const std::string portal = PortalOwner(left, allowed);
        Follow(portal);
        // The answer comes on a path the request's token decides.
        std::string path =
            requests_ + "dorvik" + std::to_string(getpid()) + "_" + std::to_string(++requestCount_);
        const std::string token = path.substr(requests_.size());
        Message reply;
        {
            BusError error;
            // Sent to the connection whose answers are taken.
            Message call(
                dbus_message_new_method_call(portal.c_str(), "/org/freedesktop/portal/desktop",
                                             "org.freedesktop.portal.Screenshot", "Screenshot"));
            AppendOptions(call.get(), token);
            reply.reset(dbus_connection_send_with_reply_and_block(connection_.get(), call.get(),
                                                                  std::max(1, left()), &error));
            if (!reply) {
                if (error.Is(DBUS_ERROR_NO_REPLY) || error.Is(DBUS_ERROR_TIMEOUT)) {
                    Abandon(path, portal);
                    throw Error(NoAnswer(allowed));
                }
                throw CallFailed(error);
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
                if (!dbus_message_is_signal(message.get(), kRequest, "Response"))
                    continue;
                const char *from = dbus_message_get_path(message.get());
                const char *sender = dbus_message_get_sender(message.get());
                if (from && from == path && sender && sender == portal)
                    return Picture(ReadResponse(message.get()));
                Late(message.get());
            }
            if (left() == 0) {
                Abandon(path, portal);
                throw Error(NoAnswer(allowed));
            }
            if (!dbus_connection_read_write(connection_.get(), left()))
                throw Failure(QStringLiteral("the session bus closed"));
        }
    }

private:
    static constexpr std::chrono::milliseconds kExitWait{1000};

    // What a failed call to the bus or the portal tells the presenter.
    static Error CallFailed(const BusError &error) {
        if (error.Is(DBUS_ERROR_SERVICE_UNKNOWN) || error.Is(DBUS_ERROR_UNKNOWN_METHOD) ||
            error.Is(DBUS_ERROR_UNKNOWN_INTERFACE) || error.Is(DBUS_ERROR_UNKNOWN_OBJECT) ||
            error.Is(DBUS_ERROR_NAME_HAS_NO_OWNER))
            return Error(NoPortal());
        return Failure(
            QStringLiteral("the desktop's screenshot portal failed: %1").arg(error.Text()));
    }

    // A call to the bus itself, waiting at most timeoutMs.
    Message AskBus(const char *method, const char *name, int timeoutMs, BusError &error,
                   dbus_uint32_t flags = 0, bool withFlags = false) {
        Message call(dbus_message_new_method_call(DBUS_SERVICE_DBUS, DBUS_PATH_DBUS,
                                                  DBUS_INTERFACE_DBUS, method));
        if (withFlags)
            dbus_message_append_args(call.get(), DBUS_TYPE_STRING, &name, DBUS_TYPE_UINT32, &flags,
                                     DBUS_TYPE_INVALID);
        else
            dbus_message_append_args(call.get(), DBUS_TYPE_STRING, &name, DBUS_TYPE_INVALID);
        return Message(dbus_connection_send_with_reply_and_block(connection_.get(), call.get(),
                                                                 std::max(1, timeoutMs), &error));
    }

    // The unique name of the connection that holds the portal's name now, started by the bus
    // when it is not running yet (the desktop's portal is started on its first call).
    template <class Left>
    std::string PortalOwner(const Left &left, std::chrono::milliseconds allowed) {
        for (bool started = false;; started = true) {
            BusError error;
            const Message owner = AskBus("GetNameOwner", kPortal, left(), error);
            const char *name = nullptr;
            if (owner && dbus_message_get_args(owner.get(), nullptr, DBUS_TYPE_STRING, &name,
                                               DBUS_TYPE_INVALID))
                return name;
            if (error.Is(DBUS_ERROR_NO_REPLY) || error.Is(DBUS_ERROR_TIMEOUT))
                throw Error(NoAnswer(allowed));
            if (started || !error.Is(DBUS_ERROR_NAME_HAS_NO_OWNER))
                throw CallFailed(error);
            BusError startError;
            if (!AskBus("StartServiceByName", kPortal, left(), startError, 0, true)) {
                if (startError.Is(DBUS_ERROR_NO_REPLY) || startError.Is(DBUS_ERROR_TIMEOUT))
                    throw Error(NoAnswer(allowed));
                throw CallFailed(startError);
            }
        }
    }

    // Every answer of this portal connection to this connection's requests, on whatever path: a
    // portal older than the token option names its own path only in the reply to the call, and
    // may answer before the reply has been read. Another program's Response is still delivered
    // when sent to this connection alone: each is compared with the portal's name too.
    void Follow(const std::string &portal) {
        if (followed_.count(portal))
            return;
        for (auto it = followed_.begin(); it != followed_.end();) {
            const bool owes = std::any_of(abandoned_.begin(), abandoned_.end(),
                                          [&](const auto &late) { return late.second == *it; });
            if (owes) {
                ++it;
                continue;
            }
            dbus_bus_remove_match(connection_.get(), Rule(*it).c_str(), nullptr);
            it = followed_.erase(it);
        }
        dbus_bus_add_match(connection_.get(), Rule(portal).c_str(), nullptr);
        followed_.insert(portal);
    }

    std::string Rule(const std::string &portal) const {
        return "type='signal',sender='" + portal + "',interface='" + std::string(kRequest) +
               "',member='Response',path_namespace='" + requests_.substr(0, requests_.size() - 1) +
               "'";
    }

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
        QImage picture = ReadAndDiscard(response.file);
        if (picture.isNull())
            throw Failure(QStringLiteral("the desktop's screenshot could not be read"));
        // In place where it can be: the picture may be a large one.
        return std::move(picture).convertToFormat(QImage::Format_RGB32);
    }

    // The program stopped waiting: the answer, when it comes from this portal, only has its file
    // removed. The bus is watched from the event loop until then.
    void Abandon(const std::string &path, const std::string &portal) {
        abandoned_[path] = portal;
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
        PopLate();
        if (abandoned_.empty())
            notifier_->setEnabled(false);
    }

    void PopLate() {
        while (Message message{dbus_connection_pop_message(connection_.get())})
            if (dbus_message_is_signal(message.get(), kRequest, "Response"))
                Late(message.get());
    }

    void Late(DBusMessage *signal) {
        const char *from = dbus_message_get_path(signal);
        const char *sender = dbus_message_get_sender(signal);
        const auto it = abandoned_.find(from ? from : "");
        if (it == abandoned_.end() || !sender || it->second != sender)
            return;
        abandoned_.erase(it);
        const Response response = ReadResponse(signal);
        if (response.code == 0)
            Discard(response.file);
    }

    // Waits up to `allowed` for the answers still owed, as long as the portals that owe them are
    // on the bus.
    void SettleLate(std::chrono::milliseconds allowed) {
        if (abandoned_.empty())
            return;
        using Clock = std::chrono::steady_clock;
        const Clock::time_point deadline = Clock::now() + allowed;
        const auto left = [deadline] { return MillisecondsLeft(deadline); };
        for (const std::string &portal : std::set<std::string>(followed_)) {
            BusError error;
            const Message there = AskBus("NameHasOwner", portal.c_str(), left(), error);
            dbus_bool_t has = false;
            if (there &&
                dbus_message_get_args(there.get(), nullptr, DBUS_TYPE_BOOLEAN, &has,
                                      DBUS_TYPE_INVALID) &&
                !has)
                std::erase_if(abandoned_, [&](const auto &late) { return late.second == portal; });
        }
        for (;;) {
            PopLate();
            if (abandoned_.empty() || left() == 0 ||
                !dbus_connection_read_write(connection_.get(), left()))
                return;
        }
    }

    std::unique_ptr<DBusConnection, CloseConnection> connection_;
    std::string requests_;
    unsigned requestCount_ = 0;
    std::map<std::string, std::string> abandoned_; // the path of each answer owed, and who owes it
    std::set<std::string> followed_;               // the portal connections whose answers are taken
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
