#include "adapters/qt/dialogs.h"

#include <QEventLoop>
#include <QMessageBox>
#include <QProcess>
#include <system_error>

#include "adapters/qt/widgets.h"

namespace tarnwic::qt {
namespace {

void ShowAndWait(QMessageBox::Icon icon, std::string_view text, std::string_view caption) {
    QMessageBox box(icon, FromWindows1252(caption), FromWindows1252(text), QMessageBox::Ok);
    box.setWindowModality(Qt::NonModal);
    // An open box does not keep the program alive once the main window closes.
    box.setAttribute(Qt::WA_QuitOnClose, false);
    QEventLoop loop;
    QObject::connect(&box, &QMessageBox::finished, &loop, &QEventLoop::quit);
    box.show();
    loop.exec();
}

}  // namespace

void MessageBoxes::Warning(std::string_view text, std::string_view caption) {
    ShowAndWait(QMessageBox::Warning, text, caption);
}

void MessageBoxes::Error(std::string_view text, std::string_view caption) {
    ShowAndWait(QMessageBox::Critical, text, caption);
}

void MessageBoxes::Information(std::string_view text, std::string_view caption) {
    ShowAndWait(QMessageBox::Information, text, caption);
}

void HelpOpener::Open(std::string_view page) {
    const std::filesystem::path name(page);
    if (name.empty() || name != name.filename() || name == "." || name == "..") return;
    for (const std::filesystem::path& folder : {folder_, installed_}) {
        if (folder.empty()) continue;
        std::error_code error;
        const std::filesystem::path file = std::filesystem::absolute(folder / name, error);
        if (error || !std::filesystem::is_regular_file(file, error)) continue;
        QProcess::startDetached(launcher_, {QString::fromStdString(file.string())});
        return;
    }
}

}  // namespace tarnwic::qt
