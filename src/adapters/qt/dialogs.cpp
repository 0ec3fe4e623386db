/*
 * Shows message boxes, opens a help page in the desktop's browser and asks the operator for file
 * names. Box texts arrive as Windows-1252, while file dialog texts and paths are UTF-8. The boxes
 * and file dialogs hold their caller in a nested event loop until the operator answers. Opening a
 * page does not wait: the launcher runs on its own, and its failure is told later through a
 * callback.
 */
#include "adapters/qt/dialogs.h"

#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QEventLoop>
#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <system_error>

#include "adapters/qt/widgets.h"

namespace tarnwic::qt {
namespace {

// Returns only when the box is closed. Other events are handled meanwhile, so the code that called
// this may be entered again before it goes on.
void ShowAndWait(QMessageBox::Icon icon, std::string_view text, std::string_view caption) {
    QMessageBox box(icon, FromWindows1252(caption), FromWindows1252(text), QMessageBox::Ok);
    // QDialog::exec would make the box modal and block the main window, hence show with a loop of
    // its own.
    box.setWindowModality(Qt::NonModal);
    // An open box does not keep the program alive once the main window closes.
    box.setAttribute(Qt::WA_QuitOnClose, false);
    QEventLoop loop;
    // finished comes for OK, Escape and the title bar's close button alike, so each of them ends
    // the wait.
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

// True means that a page was found and handed to the launcher, not that a browser has shown it.
bool HelpOpener::Open(std::string_view page, std::vector<std::string>& looked) {
    const std::filesystem::path name(page);
    // "help.htm" equals its own filename() and passes; "docs/help.htm" does not. ".." also equals
    // its own filename(), so the dot names need their own test.
    if (name.empty() || name != name.filename() || name == "." || name == "..") return false;
    // The working folder comes first, so its copy wins over the installed one.
    for (const std::filesystem::path& folder : {folder_, installed_}) {
        if (folder.empty()) continue;
        // With an error_code a missing or unreadable folder moves the search on instead of
        // throwing.
        std::error_code error;
        const std::filesystem::path file = std::filesystem::absolute(folder / name, error);
        if (error) continue;
        // Added before the test for a file, so after a false return the caller can name each place
        // tried. A refused name adds nothing.
        looked.push_back(file.lexically_normal().string());
        if (!std::filesystem::is_regular_file(file, error)) continue;
        Launch(file.lexically_normal().string());
        return true;
    }
    return false;
}

// The launcher runs as a child of its own, its output the program's, and
// says by its exit status whether it opened the page (xdg-open may wait for
// the browser it starts). The process object outlives the call and goes
// once the launcher has ended; one still running when the program ends is
// left to run.
void HelpOpener::Launch(const std::string& file) {
    // xdg-open's status when no browser or other program for the page is there.
    constexpr int kNoProgramStatus = 3;
    auto* process = new QProcess();
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    process->setStandardInputFile(QProcess::nullDevice());
    // Runs after Launch has returned: the file name is therefore a copy, and this HelpOpener must
    // still exist when the launcher ends.
    const auto failed = [this, file](const std::string& reason) {
        if (onFailed) onFailed(file, reason);
    };
    const std::string launcher = launcher_.toStdString();
    QObject::connect(process, &QProcess::errorOccurred, process,
                     [process, failed, launcher](QProcess::ProcessError error) {
                         // The other errors, such as a crash, are followed by finished, which
                         // reports them; handling them here too would report them twice.
                         if (error != QProcess::FailedToStart) return;
                         failed(launcher + " could not be started");
                         process->deleteLater();
                     });
    QObject::connect(process, &QProcess::finished, process,
                     [process, failed, launcher](int code, QProcess::ExitStatus status) {
                         if (status != QProcess::NormalExit)
                             failed(launcher + " stopped before it had opened it");
                         else if (code == kNoProgramStatus)
                             failed(launcher + " found no program to show it (exit status 3)");
                         else if (code != 0)
                             failed(launcher + " gave exit status " + std::to_string(code));
                         process->deleteLater();
                     });
    // Started after both connections, so that no early failure is missed. The path is one
    // argument, so spaces in it need no quoting.
    process->start(launcher_, {QString::fromStdString(file)});
}

std::optional<std::string> FileDialogs::SaveFile(std::string_view title,
                                                 std::string_view suggestedName,
                                                 std::string_view filter) {
    const QString start = QString::fromStdString((folder_ / std::string(suggestedName)).string());
    const QString chosen = QFileDialog::getSaveFileName(
        nullptr, QString::fromUtf8(title.data(), static_cast<qsizetype>(title.size())), start,
        QString::fromUtf8(filter.data(), static_cast<qsizetype>(filter.size())));
    // An empty name is Qt's answer for a cancelled dialog.
    if (chosen.isEmpty()) return std::nullopt;
    return chosen.toStdString();
}

std::optional<port::ReplayChoice> FileDialogs::ChooseRecording() {
    QDialog dialog;
    dialog.setWindowTitle(QStringLiteral("Play Recording"));
    auto* layout = new QGridLayout(&dialog);
    auto* path = new QLineEdit(&dialog);
    path->setMinimumWidth(320);
    auto* browse = new QPushButton(QStringLiteral("Browse..."), &dialog);
    auto* fast = new QCheckBox(QStringLiteral("Fast (as fast as the receiver takes it)"), &dialog);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    layout->addWidget(new QLabel(QStringLiteral("Recording:"), &dialog), 0, 0);
    layout->addWidget(path, 0, 1);
    layout->addWidget(browse, 0, 2);
    layout->addWidget(fast, 1, 1, 1, 2);
    layout->addWidget(buttons, 2, 0, 1, 3);
    // Capturing by reference works because the dialog runs and ends inside this function.
    QObject::connect(browse, &QPushButton::clicked, &dialog, [&] {
        const QString chosen = QFileDialog::getOpenFileName(
            &dialog, QStringLiteral("Play Recording"), QString::fromStdString(folder_.string()),
            QStringLiteral(
                "Recordings (*.wav *.flac *.ogg *.oga *.aiff *.aif *.au);;All files (*)"));
        // Cancelling the browse dialog keeps the path already typed.
        if (!chosen.isEmpty()) path->setText(chosen);
    });
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    // OK with an empty path counts as Cancel. Whether the file exists is not checked here.
    if (dialog.exec() != QDialog::Accepted || path->text().isEmpty()) return std::nullopt;
    return port::ReplayChoice{path->text().toStdString(), fast->isChecked()};
}

}  // namespace tarnwic::qt
