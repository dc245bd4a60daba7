// zonda-manualgen: renders the user manual (HTML with screenshots) into the
// PDF that the configuration window's Help button opens.
//
//   zonda-manualgen docs/manual/manual.html docs OUT/manual.pdf
//
// Every picture the manual names is read from the image folder; one that is
// missing or cannot be decoded fails the build instead of leaving a hole.
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QMarginsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QUrl>
#include <cstdio>

namespace {

int Fail(const QString& message) {
  std::fprintf(stderr, "zonda-manualgen: %s\n", qPrintable(message));
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  if (argc != 4) return Fail("usage: zonda-manualgen MANUAL.html IMAGE_DIR OUT.pdf");
  const QString source = QString::fromLocal8Bit(argv[1]);
  const QString images = QString::fromLocal8Bit(argv[2]);
  const QString out = QString::fromLocal8Bit(argv[3]);

  QFile in(source);
  if (!in.open(QIODevice::ReadOnly)) return Fail("cannot read " + source);
  const QString html = QString::fromUtf8(in.readAll());

  QTextDocument doc;
  QFont body("DejaVu Sans");
  body.setPointSizeF(10);
  doc.setDefaultFont(body);
  doc.setDefaultStyleSheet(
      "h1 { font-size: 20pt; color: #14406b; } h2 { font-size: 14pt; color: #14406b; } "
      "h3 { font-size: 11pt; } td, th { padding: 3px; } th { background-color: #dde6ef; } "
      "p.caption { font-size: 8.5pt; color: #444444; } code { font-family: 'DejaVu Sans Mono'; }");
  static const QRegularExpression imgSrc(R"re(<img\s[^>]*src="([^"]+)")re");
  for (auto it = imgSrc.globalMatch(html); it.hasNext();) {
    const QString name = it.next().captured(1);
    const QString path = images + "/" + name;
    QImage image(path);
    if (image.isNull()) return Fail("cannot read the picture " + path);
    doc.addResource(QTextDocument::ImageResource, QUrl(name), image);
  }
  doc.setHtml(html);
  // A hair of letter spacing turns ligatures off, so "ff" and "fi" stay two
  // letters for searching and copying in the viewer.
  QTextCursor all(&doc);
  all.select(QTextCursor::Document);
  QTextCharFormat spacing;
  spacing.setFontLetterSpacingType(QFont::AbsoluteSpacing);
  spacing.setFontLetterSpacing(0.05);
  all.mergeCharFormat(spacing);

  QSaveFile file(out);
  if (!file.open(QIODevice::WriteOnly)) return Fail("cannot write " + out);
  {
    QPdfWriter pdf(&file);
    pdf.setTitle("Zonda user manual");
    pdf.setCreator("Zonda");
    pdf.setResolution(300);
    pdf.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(18, 16, 18, 16),
                                  QPageLayout::Millimeter));
    doc.print(&pdf);
  }
  if (file.size() == 0 || !file.commit()) return Fail("cannot write " + out);
  return 0;
}
