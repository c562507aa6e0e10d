#include "CQuendalApp.h"

#include <cstdio>

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QPixmap>

#include "CFeatureDlg.h"
#include "Messages.h"
#include "Settings.h"

CQuendalApp::CommandLine CQuendalApp::ParseCommandLine(const QStringList& arguments)
{
    CommandLine line;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& arg = arguments[i];
        if (arg == QLatin1String("--virtual-module")) {
            line.virtualModule = true;
            if (i + 1 < arguments.size() && !arguments[i + 1].startsWith(QLatin1String("--")))
                line.virtualProfile = arguments[++i].toStdString();
        } else if (arg == QLatin1String("--screenshots")) {
            if (i + 1 >= arguments.size()) {
                line.valid = false;
                line.error = QStringLiteral("--screenshots needs a folder");
                return line;
            }
            line.screenshotDir = arguments[++i];
        } else {
            line.valid = false;
            line.error = QStringLiteral("unknown option: ") + arg;
            return line;
        }
    }
    return line;
}

std::unique_ptr<CQuendalDlg> CQuendalApp::CreateMainWindow(CQuendalDlg::Options options)
{
    auto window = std::make_unique<CQuendalDlg>(std::move(options));
    window->Initialize();
    return window;
}

namespace {

const char* const kSlotFiles[kSlotCount] = {"sms",      "settings",     "phonebook",
                                            "calls",    "terminal",     "consume"};

bool SavePicture(const QImage& image, const QString& dir, const char* name, QString* error)
{
    const QString path = QDir(dir).filePath(QString::fromLatin1(name) + QStringLiteral(".png"));
    if (!image.save(path)) {
        *error = QStringLiteral("cannot write ") + path;
        return true;
    }
    return false;
}

// The main window with a feature window docked beside it, as they stand on screen.
QImage Composite(const QImage& main, const QImage& feature, int overlap)
{
    const qreal ratio = main.devicePixelRatio();
    const int x = main.width() - int(overlap * ratio);
    QImage out(x + feature.width(), qMax(main.height(), feature.height()), QImage::Format_ARGB32);
    out.setDevicePixelRatio(ratio);
    out.fill(Qt::transparent);
    QPainter painter(&out);
    painter.drawImage(QPointF(0, 0), main);
    painter.drawImage(QPointF(x / ratio, 0), feature);
    return out;
}

}  // namespace

bool CQuendalApp::SaveScreenshots(const QString& dir, QString* error)
{
    if (!QDir().mkpath(dir)) {
        *error = QStringLiteral("cannot create ") + dir;
        return true;
    }
    // A private store and silent messages: the pictures never touch the user's settings.
    CMemorySettingsStore store;
    CRecordedMessages messages;
    CQuendalDlg::Options options;
    options.store = &store;
    options.messages = &messages;
    options.watchDevices = false;
    std::unique_ptr<CQuendalDlg> main = CreateMainWindow(std::move(options));
    QApplication::processEvents();

    const QImage mainPicture = main->grab().toImage();
    if (SavePicture(mainPicture, dir, "main-window", error))
        return true;
    for (int slot = 0; slot < kSlotCount; ++slot) {
        main->showFeatureWindow(slot);
        QApplication::processEvents();
        CFeatureDlg* window = main->featureWindow(slot);
        if (!window) {
            *error = QStringLiteral("no window in slot ") + QString::number(slot);
            return true;
        }
        const QImage picture = window->grab().toImage();
        if (SavePicture(picture, dir, kSlotFiles[slot], error))
            return true;
        if (slot == kSlotTerminal &&
            SavePicture(Composite(mainPicture, picture, 14), dir, "main-with-terminal", error))
            return true;
    }
    return false;
}

int CQuendalApp::Run(int argc, char** argv)
{
    QApplication app(argc, argv);
    const CommandLine line = ParseCommandLine(QApplication::arguments());
    if (!line.valid) {
        std::fprintf(stderr, "quendal: %s\n", qPrintable(line.error));
        std::fprintf(stderr, "usage: quendal [--virtual-module [PROFILE]] [--screenshots DIR]\n");
        return 2;
    }
    if (!line.screenshotDir.isEmpty()) {
        QString error;
        if (SaveScreenshots(line.screenshotDir, &error)) {
            std::fprintf(stderr, "quendal: %s\n", qPrintable(error));
            return 1;
        }
        return 0;
    }
    // --virtual-module is accepted; the program starts as usual until Connect
    // can open the virtual module.
    std::unique_ptr<CQuendalDlg> main = CreateMainWindow(CQuendalDlg::Options());
    QObject::connect(main.get(), &QDialog::finished, &app, &QCoreApplication::quit);
    return app.exec();
}
