#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QQuickPaintedItem>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace Corvane::App::Views {

// The welcome card's drawing, painted on the CPU so that it looks the same
// under the GL and the software renderer (Qt 6.4 has no shader effects that
// the software renderer draws). UI thread only.

// The blur radius of a shadow as the usual radius-to-sigma rule reads it, and
// how far the blur reaches beyond the shape (three sigmas).
double ShadowSigma(double blurRadius);
int ShadowReach(double blurRadius);

// Blurs the alpha of `image` (ARGB32 premultiplied) with a Gaussian of
// `sigma`, approximated by three box blurs each way, and colours it in
// `color`. An image with no pixels comes back as it is.
QImage BlurredShadow(const QImage& shape, double sigma, const QColor& color);

// A shadow painted from a shape blurred by `blurRadius` in `color` (its
// alpha is the shadow's opacity). The shape is drawn at the item's own size,
// whatever the scale: a blur loses nothing by being stretched. Kept until
// the size or a property changes.
class ShadowItem : public QQuickPaintedItem {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("A base of BoxShadow and TextShadow.")
  Q_PROPERTY(QColor color MEMBER m_color NOTIFY shapeChanged)
  Q_PROPERTY(double blurRadius MEMBER m_blurRadius NOTIFY shapeChanged)
  Q_PROPERTY(int reach READ Reach NOTIFY shapeChanged)

 public:
  explicit ShadowItem(QQuickItem* parent = nullptr);
  int Reach() const { return ShadowReach(m_blurRadius); }
  void paint(QPainter* painter) final;

 signals:
  void shapeChanged();

 protected:
  // Draws the shape in black on a transparent image of `size`.
  virtual void DrawShape(QPainter& painter, const QSize& size) const = 0;

 private:
  QColor m_color = Qt::black;
  double m_blurRadius = 0;
  QImage m_cache;
};

// A box shadow: a rounded rectangle of the item's size less `reach` on every
// side, grown by `spread`. Place it over the shape it shadows, moved by the
// shadow's offset and grown by `reach` on each side.
class BoxShadow : public Corvane::App::Views::ShadowItem {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(double spread MEMBER m_spread NOTIFY shapeChanged)
  Q_PROPERTY(double radius MEMBER m_radius NOTIFY shapeChanged)

 public:
  using ShadowItem::ShadowItem;

 protected:
  void DrawShape(QPainter& painter, const QSize& size) const override;

 private:
  double m_spread = 0;
  double m_radius = 0;
};

// The shadow of one line of text, centred in the item as a Text with the
// same font centres it. Grow the item by `reach` on each side of the text and
// move it by the shadow's offset.
class TextShadow : public Corvane::App::Views::ShadowItem {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QString text MEMBER m_text NOTIFY shapeChanged)
  Q_PROPERTY(QFont font MEMBER m_font NOTIFY shapeChanged)

 public:
  using ShadowItem::ShadowItem;

 protected:
  void DrawShape(QPainter& painter, const QSize& size) const override;

 private:
  QString m_text;
  QFont m_font;
};

// The welcome card's face, clipped to its rounded outline: the picture
// scaled to cover the card (top edge kept, centred across), a fade from the
// picture into the panel colour downwards, the stripe along the top and the
// border. `renderScale` is the interface scale the card is drawn at, so the
// picture stays sharp when the window is scaled up.
class WelcomeCardFace : public QQuickPaintedItem {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QString source READ Source WRITE SetSource NOTIFY sourceChanged)
  Q_PROPERTY(double radius MEMBER m_radius NOTIFY lookChanged)
  Q_PROPERTY(double stripeHeight MEMBER m_stripeHeight NOTIFY lookChanged)
  Q_PROPERTY(double renderScale READ RenderScale WRITE SetRenderScale NOTIFY renderScaleChanged)
  // False when the picture did not load (the card shows the fade alone).
  Q_PROPERTY(bool hasPicture READ HasPicture NOTIFY sourceChanged)

 public:
  explicit WelcomeCardFace(QQuickItem* parent = nullptr);
  const QString& Source() const { return m_source; }
  void SetSource(const QString& source);
  double RenderScale() const { return m_renderScale; }
  void SetRenderScale(double scale);
  bool HasPicture() const { return !m_picture.isNull(); }
  void paint(QPainter* painter) override;

 signals:
  void sourceChanged();
  void lookChanged();
  void renderScaleChanged();

 private:
  void UpdateTextureSize();

  QString m_source;
  QImage m_picture;
  double m_radius = 14;
  double m_stripeHeight = 5;
  double m_renderScale = 1;
};

}  // namespace Corvane::App::Views
