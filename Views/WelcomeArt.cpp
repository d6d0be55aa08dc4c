/*
 * Paints soft shadows and the face of a card on the CPU. A shadow starts as a black shape drawn
 * into a transparent image, and only that shape's alpha is blurred and then tinted. The base
 * item's paint drives this: the subclass supplies the shape, the blur turns it into the shadow,
 * and the result is cached until the size or a property changes. The card face keeps no such cache
 * and paints its layers in a fixed order, each over the one before, into a texture sized by the
 * render scale.
 */
#include "Views/WelcomeArt.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace Corvane::App::Views {

namespace {

// The radii of three box blurs that together come close to a Gaussian of
// `sigma`.
std::vector<int> BoxRadii(double sigma) {
  // Box widths must be odd to have a centre pixel, so the widths used are the two odd numbers
  // around the ideal one, mixed to approach the wanted variance. For sigma 2 the ideal is 4.12,
  // giving widths 3 and 5; lowerCount is 1.5, rounded to 2, so the radii are 1, 1 and 2.
  constexpr int passes = 3;
  const double ideal = std::sqrt(12.0 * sigma * sigma / passes + 1.0);
  int lower = int(std::floor(ideal));
  if (lower % 2 == 0) --lower;
  const int upper = lower + 2;
  const double lowerCount =
      (12.0 * sigma * sigma - passes * lower * lower - 4.0 * passes * lower - 3.0 * passes) / (-4.0 * lower - 4.0);
  const int m = int(std::lround(lowerCount));
  std::vector<int> radii;
  for (int i = 0; i < passes; ++i) radii.push_back(((i < m ? lower : upper) - 1) / 2);
  return radii;
}

// One box blur of radius `r` along `count` values `stride` apart; outside
// the line counts as zero.
void BoxLine(float* values, int count, int stride, int r, std::vector<float>& scratch) {
  if (r <= 0) return;
  // The running sum still needs original values after their places in the line are overwritten,
  // hence the copy.
  scratch.resize(std::size_t(count));
  for (int i = 0; i < count; ++i) scratch[std::size_t(i)] = values[std::ptrdiff_t(i) * stride];
  // The divisor stays the full box width even where the box hangs over an end, which is what makes
  // the outside count as zero.
  const float scale = 1.0f / float(2 * r + 1);
  float sum = 0;
  for (int i = 0; i <= std::min(r, count - 1); ++i) sum += scratch[std::size_t(i)];
  for (int i = 0; i < count; ++i) {
    values[std::ptrdiff_t(i) * stride] = sum * scale;
    const int add = i + r + 1;
    const int drop = i - r;
    if (add < count) sum += scratch[std::size_t(add)];
    if (drop >= 0) sum -= scratch[std::size_t(drop)];
  }
}

// The rounded outline of a card of `size`, its edge on the pixel centres so
// a border of 1 is drawn crisp.
QPainterPath Outline(const QSizeF& size, double radius, double inset) {
  QPainterPath path;
  path.addRoundedRect(QRectF(QPointF(inset, inset), size - QSizeF(2 * inset, 2 * inset)), radius, radius);
  return path;
}

}  // namespace

double ShadowSigma(double blurRadius) { return blurRadius > 0 ? 0.57735 * blurRadius + 0.5 : 0; }

int ShadowReach(double blurRadius) { return int(std::ceil(3 * ShadowSigma(blurRadius))); }

QImage BlurredShadow(const QImage& shape, double sigma, const QColor& color) {
  if (shape.isNull()) return shape;
  // Fixes the layout at 32 bits per pixel, which the QRgb casts of the scan lines rely on.
  const QImage source = shape.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  const int w = source.width();
  const int h = source.height();
  std::vector<float> alpha(std::size_t(w) * std::size_t(h));
  for (int y = 0; y < h; ++y) {
    const auto* line = reinterpret_cast<const QRgb*>(source.constScanLine(y));
    for (int x = 0; x < w; ++x) alpha[std::size_t(y) * std::size_t(w) + std::size_t(x)] = float(qAlpha(line[x]));
  }
  if (sigma > 0) {
    std::vector<float> scratch;
    // A box blur separates into rows and columns, so each pass runs along every row (stride 1) and
    // then down every column (stride w).
    for (const int r : BoxRadii(sigma)) {
      for (int y = 0; y < h; ++y) BoxLine(&alpha[std::size_t(y) * std::size_t(w)], w, 1, r, scratch);
      for (int x = 0; x < w; ++x) BoxLine(&alpha[std::size_t(x)], h, w, r, scratch);
    }
  }
  QImage result(w, h, QImage::Format_ARGB32_Premultiplied);
  const double opacity = color.alphaF();
  for (int y = 0; y < h; ++y) {
    auto* line = reinterpret_cast<QRgb*>(result.scanLine(y));
    for (int x = 0; x < w; ++x) {
      // The clamp absorbs rounding drift from the running sums, which could leave a value slightly
      // below 0 or above 255.
      const double a = std::clamp(alpha[std::size_t(y) * std::size_t(w) + std::size_t(x)] / 255.0, 0.0, 1.0) * opacity;
      // The format is premultiplied, so the colour channels are scaled by the alpha too: at a =
      // 0.5 a red of 200 is stored as 100, with alpha 128.
      line[x] = qRgba(int(std::lround(color.red() * a)), int(std::lround(color.green() * a)),
                      int(std::lround(color.blue() * a)), int(std::lround(255 * a)));
    }
  }
  return result;
}

// --- Shadows -------------------------------------------------------------------------------------

ShadowItem::ShadowItem(QQuickItem* parent) : QQuickPaintedItem(parent) {
  // Subclass properties notify through this same signal, so changing one also drops the cache. A
  // null image has size 0 x 0, which never matches the non-empty size in paint, so the next paint
  // rebuilds it.
  connect(this, &ShadowItem::shapeChanged, this, [this] {
    m_cache = QImage();
    update();
  });
}

void ShadowItem::paint(QPainter* painter) {
  const QSize size(int(std::ceil(width())), int(std::ceil(height())));
  if (size.isEmpty()) return;
  if (m_cache.size() != size) {
    QImage shape(size, QImage::Format_ARGB32_Premultiplied);
    shape.fill(Qt::transparent);
    QPainter p(&shape);
    DrawShape(p, size);
    p.end();
    m_cache = BlurredShadow(shape, ShadowSigma(m_blurRadius), m_color);
  }
  painter->drawImage(QRectF(0, 0, width(), height()), m_cache);
}

void BoxShadow::DrawShape(QPainter& painter, const QSize& size) const {
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(Qt::black);
  // With a blur radius of 10 the reach is 19; a spread of 2 then gives an inset of 17, so the box
  // is 2 larger on each side than the shadowed shape.
  const double inset = Reach() - m_spread;
  const double radius = m_radius + std::max(0.0, m_spread);
  const QRectF box(inset, inset, size.width() - 2 * inset, size.height() - 2 * inset);
  // An item too small for its inset, or a strongly negative spread, leaves no valid box, and the
  // shadow stays empty.
  if (box.isValid()) painter.drawRoundedRect(box, radius, radius);
}

void TextShadow::DrawShape(QPainter& painter, const QSize& size) const {
  if (m_text.isEmpty()) return;
  painter.setRenderHint(QPainter::TextAntialiasing);
  painter.setFont(m_font);
  painter.setPen(Qt::black);
  painter.drawText(QRectF(0, 0, size.width(), size.height()), Qt::AlignCenter, m_text);
}

// --- WelcomeCardFace ------------------------------------------------------------------------------

WelcomeCardFace::WelcomeCardFace(QQuickItem* parent) : QQuickPaintedItem(parent) {
  setAntialiasing(true);
  connect(this, &WelcomeCardFace::lookChanged, this, [this] { update(); });
  connect(this, &QQuickItem::widthChanged, this, &WelcomeCardFace::UpdateTextureSize);
  connect(this, &QQuickItem::heightChanged, this, &WelcomeCardFace::UpdateTextureSize);
}

void WelcomeCardFace::SetSource(const QString& source) {
  if (source == m_source) return;
  m_source = source;
  // Loaded before the signal goes out, because hasPicture shares it and is read from the new
  // image. A failed load leaves a null image, which paint skips.
  m_picture = QImage(source);
  emit sourceChanged();
  update();
}

void WelcomeCardFace::SetRenderScale(double scale) {
  // Written as a negation so that NaN is refused along with zero and negative scales.
  if (!(scale > 0) || scale == m_renderScale) return;
  m_renderScale = scale;
  UpdateTextureSize();
  emit renderScaleChanged();
}

void WelcomeCardFace::UpdateTextureSize() {
  // Only the texture's resolution changes; paint still works in item units. A 300 x 200 card at
  // scale 1.5 gets a 450 x 300 texture.
  setTextureSize(QSize(int(std::ceil(width() * m_renderScale)), int(std::ceil(height() * m_renderScale))));
  update();
}

void WelcomeCardFace::paint(QPainter* painter) {
  const QSizeF size(width(), height());
  if (size.isEmpty()) return;
  painter->setRenderHint(QPainter::Antialiasing);
  painter->setRenderHint(QPainter::SmoothPixmapTransform);
  painter->save();
  painter->setClipPath(Outline(size, m_radius, 0));

  // The picture covers the card, proportions kept, top edge kept, centred
  // across; what does not fit is cut off.
  if (!m_picture.isNull()) {
    // The larger ratio makes both sides cover the card: an 800 x 600 picture on a 400 x 200 card
    // is scaled by 0.5 to 400 x 300, and the clip cuts the lower 100.
    const double scale = std::max(size.width() / m_picture.width(), size.height() / m_picture.height());
    const QSizeF drawn(m_picture.width() * scale, m_picture.height() * scale);
    painter->drawImage(QRectF(QPointF((size.width() - drawn.width()) / 2, 0), drawn), m_picture);
  }

  // The fade: the panel colour with rising opacity, top to bottom.
  QLinearGradient fade(0, 0, 0, size.height());
  // Offsets are fractions of the card's height. Opacity climbs from about 10 % at the top to 97 %
  // at the bottom, with the steepest rise between 0.28 and 0.46.
  for (const auto& [offset, alpha] : {std::pair{0.0, 0x1A}, {0.28, 0x4D}, {0.46, 0xD9}, {0.6, 0xF2}, {1.0, 0xF7}})
    fade.setColorAt(offset, QColor(0x11, 0x15, 0x1D, alpha));
  painter->fillRect(QRectF(QPointF(0, 0), size), fade);

  // The stripe along the top, inside the border: accent, blue, green.
  QLinearGradient stripe(0, 0, size.width(), 0);
  stripe.setColorAt(0, QColor(0x7C, 0x5C, 0xBF));
  stripe.setColorAt(0.5, QColor(0x5E, 0x8B, 0xD6));
  stripe.setColorAt(1, QColor(0x3F, 0xB9, 0x50));
  painter->fillRect(QRectF(0, 1, size.width(), m_stripeHeight), stripe);
  // Lifts the rounded clip, so the border's antialiased edge is not clipped a second time.
  painter->restore();

  // The border, over the rest.
  painter->setPen(QPen(QColor(0x2C, 0x36, 0x44), 1));
  painter->setBrush(Qt::NoBrush);
  // The half-unit inset puts the 1-wide line wholly inside the card, and the radius shrinks by the
  // same half to keep its corners concentric with the clip's.
  painter->drawPath(Outline(size, m_radius - 0.5, 0.5));
}

}  // namespace Corvane::App::Views
