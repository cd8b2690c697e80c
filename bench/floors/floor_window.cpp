// The least a Qt Widgets program does to show a window like Parlendo's main window: the floor that
// the program's start and idle memory are measured against.
#include <QApplication>
#include <QWidget>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle("Parlendo");
    window.resize(640, 700);
    window.show();
    return app.exec();
}
