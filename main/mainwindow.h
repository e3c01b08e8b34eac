#pragma once
// The program's single main window: the image list and the properties table
// as two tabs in a splitter, with the window geometry kept in the settings.
#include <QMainWindow>

class HelpViewer;
class QCloseEvent;
class QListView;
class QSplitter;
class QTabWidget;
class QTableView;

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    MainWindow();
    ~MainWindow() override;

protected:
    // Closing the window ends the event loop; the window itself stays until
    // the program deletes it.
    void closeEvent(QCloseEvent* event) override;

private slots:
    void exit();

private:
    void readSettings();
    void writeSettings();

    QSplitter* splitter_ = nullptr;
    QTabWidget* imageListTabs_ = nullptr;
    QListView* imageList_ = nullptr;
    QTableView* propertiesTable_ = nullptr;
    HelpViewer* helpViewer_ = nullptr;
};
