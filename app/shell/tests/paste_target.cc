// "Another program" for the end-to-end tests: a text window titled "Paste target" that
// writes its whole text to the file named by its argument after every change.
#include <QApplication>
#include <QFile>
#include <QPlainTextEdit>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName("PasteTarget");
  if (argc < 2) return 2;
  const QString path = QString::fromLocal8Bit(argv[1]);
  QPlainTextEdit edit;
  edit.setWindowTitle("Paste target");
  edit.resize(400, 200);
  QObject::connect(&edit, &QPlainTextEdit::textChanged, [&] {
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
      file.write(edit.toPlainText().toUtf8());
  });
  edit.show();
  return app.exec();
}
