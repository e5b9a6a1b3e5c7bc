// The program's entry: no command-line argument is read.
#include <QApplication>
#include <QWidget>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle("BACNET List");
    window.resize(646, 509);
    window.show();
    return app.exec();
}
