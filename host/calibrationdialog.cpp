/*
 * Lets the operator pair converter counts with known shaft headings and hands the pairs to the
 * save hook. A timer keeps refreshing the count shown, while taking a point does its own read, so
 * that a point never rests on an old count. Points live in one list sorted by count; each change
 * to it redraws the table, whose rows match the list index for index. The setting the dialog was
 * opened with stays fixed: it picks the turn of an entered heading and is what each point is
 * compared with.
 */
#include "calibrationdialog.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "headingconfig.h"
#include "latin1.h"
#include "protocol.h"

namespace {

// The result is Latin-1 bytes, the degree sign being one byte, so it has to go through Latin1() on
// its way to a widget.
std::string Degrees(double degrees) { return heading::TenthsText(degrees) + protocol::kDegreeSign; }

QPushButton* Button(const char* name, const char* caption, QWidget* parent) {
  auto* button = new QPushButton(Latin1(caption), parent);
  button->setObjectName(name);
  button->setAutoDefault(false);  // Enter in the entry field takes the point, nothing else
  return button;
}

}  // namespace

CalibrationDialog::CalibrationDialog(heading::HeadingModel present, Hooks hooks, QWidget* parent)
    : QDialog(parent), present_(std::move(present)), hooks_(std::move(hooks)) {
  setObjectName("CalibrationDialog");
  setWindowTitle(Latin1("Kalibrieren"));
  auto* layout = new QVBoxLayout(this);

  auto* shaftRow = new QHBoxLayout;
  lZaehler_ = new QLabel(this);
  lZaehler_->setObjectName("lZaehler");
  shaftRow->addWidget(lZaehler_, 1);
  // The lambda keeps its own std::string of the command, and the hook is tested at the click:
  // without one the button does nothing.
  for (const auto& [name, caption, command] :
       {std::tuple{"bLinks", "Links", "L"}, {"bStop", "stopp", "S"}, {"bRechts", "Rechts", "R"}}) {
    QPushButton* button = Button(name, caption, this);
    connect(button, &QPushButton::clicked, this, [this, command = std::string(command)] {
      if (hooks_.command) hooks_.command(command);
    });
    shaftRow->addWidget(button);
  }
  layout->addLayout(shaftRow);

  auto* entryRow = new QHBoxLayout;
  entryRow->addWidget(new QLabel(Latin1("Bekannte Richtung (Grad):"), this));
  eRichtung_ = new QLineEdit(this);
  eRichtung_->setObjectName("eRichtung");
  entryRow->addWidget(eRichtung_);
  // The literal is split because a hex escape takes in every hex digit behind it: unsplit, the
  // "be" of "bernehmen" would become part of \xFC.
  QPushButton* take = Button("bUebernehmen", "Punkt \xFC" "bernehmen", this);
  connect(take, &QPushButton::clicked, this, &CalibrationDialog::TakePoint);
  connect(eRichtung_, &QLineEdit::returnPressed, this, &CalibrationDialog::TakePoint);
  entryRow->addWidget(take);
  layout->addLayout(entryRow);

  tPunkte_ = new QTableWidget(0, 4, this);
  tPunkte_->setObjectName("tPunkte");
  tPunkte_->setHorizontalHeaderLabels(
      {Latin1("Z\xE4hler"), Latin1("Grad"), Latin1("bisher"), Latin1("Abweichung")});
  tPunkte_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  tPunkte_->setSelectionBehavior(QAbstractItemView::SelectRows);
  tPunkte_->verticalHeader()->setVisible(false);
  layout->addWidget(tPunkte_);

  auto* tableRow = new QHBoxLayout;
  QPushButton* remove = Button("bLoeschen", "Punkt l\xF6schen", this);
  connect(remove, &QPushButton::clicked, this, &CalibrationDialog::RemovePoint);
  tableRow->addWidget(remove);
  lAbweichung_ = new QLabel(this);
  lAbweichung_->setObjectName("lAbweichung");
  tableRow->addWidget(lAbweichung_, 1);
  layout->addLayout(tableRow);

  lMeldung_ = new QLabel(this);
  lMeldung_->setObjectName("lMeldung");
  layout->addWidget(lMeldung_);

  auto* closeRow = new QHBoxLayout;
  closeRow->addStretch(1);
  QPushButton* save = Button("bSpeichern", "Speichern", this);
  connect(save, &QPushButton::clicked, this, &CalibrationDialog::Save);
  closeRow->addWidget(save);
  QPushButton* close = Button("bSchliessen", "Schlie\xDF" "en", this);
  connect(close, &QPushButton::clicked, this, &QDialog::reject);
  closeRow->addWidget(close);
  layout->addLayout(closeRow);

  connect(&readTimer_, &QTimer::timeout, this, &CalibrationDialog::ReadNow);
  readTimer_.start(kReadIntervalMs);
  // Read once by hand, as the timer first fires only after a whole interval and the label would
  // stay blank until then.
  ReadNow();
  ShowPoints();
}

// Leaves counts_ either empty or within 0 to 255; a missing hook and a count outside that range
// are treated like a module that does not answer.
void CalibrationDialog::ReadNow() {
  counts_ = hooks_.readCounts ? hooks_.readCounts() : std::nullopt;
  if (counts_ && (*counts_ < 0 || *counts_ > 255)) counts_.reset();
  if (!counts_) {
    lZaehler_->setText(Latin1("Z\xE4hler: - (Modul antwortet nicht)"));
    return;
  }
  lZaehler_->setText(Latin1("Z\xE4hler: " + std::to_string(*counts_) + ", bisher " +
                            Degrees(present_.ShaftDegrees(*counts_))));
}

// Each refusal returns before the entry field is cleared, so the operator can try again without
// retyping.
void CalibrationDialog::TakePoint() {
  std::string text = Latin1Bytes(eRichtung_->text().trimmed());
  if (!text.empty() && text.back() == protocol::kDegreeSign) text.pop_back();
  std::replace(text.begin(), text.end(), ',', '.');  // "182,5" as it is typed here
  const std::optional<double> entered = ReadDegreesText(text);
  if (!entered) {
    Say(Latin1Bytes(eRichtung_->text()) + " ist keine Gradzahl");
    return;
  }
  if (hooks_.moving && hooks_.moving()) {
    Say("Welle dreht noch - erst stoppen, dann den Punkt \xFC" "bernehmen");
    return;
  }
  // The timer's last count may be a whole interval old, and the shaft may have moved since.
  ReadNow();
  if (!counts_) {
    Say("Modul antwortet nicht - kein Punkt \xFC" "bernommen");
    return;
  }
  const int counts = *counts_;
  // The heading on the turn where the present setting places the shaft: on a travel of
  // more than one turn, heading 10 at the far end is 370.
  const double present = present_.ShaftDegrees(counts);
  // Adds the whole turns that bring the entry nearest to the present heading. With 365 present and
  // 10 entered, 355 / 360 rounds to 1 and gives 370; with 5 present and 350 entered, -345 / 360
  // rounds to -1 and gives -10.
  const double degrees =
      heading::InTenths(*entered + 360.0 * std::round((present - *entered) / 360.0));
  const auto same = std::find_if(points_.begin(), points_.end(),
                                 [counts](const auto& p) { return p.counts == counts; });
  // Tested before the limit, so a point can still be replaced when the list is full.
  if (same != points_.end()) {
    same->degrees = degrees;  // taken again at the same count: the newer entry counts
  } else if (points_.size() >= heading::kMaxCalibrationPoints) {
    Say("h\xF6" "chstens 16 Punkte");
    return;
  } else {
    points_.push_back({counts, degrees});
    std::sort(points_.begin(), points_.end(),
              [](const auto& a, const auto& b) { return a.counts < b.counts; });
  }
  Say("Punkt \xFC" "bernommen: Z\xE4hler " + std::to_string(counts) + " = " + Degrees(degrees));
  eRichtung_->clear();
  ShowPoints();
}

// The row serves directly as index into points_, which holds because ShowPoints fills the table in
// list order. Without a current cell the row is -1 and nothing happens.
void CalibrationDialog::RemovePoint() {
  const int row = tPunkte_->currentRow();
  if (row < 0 || row >= int(points_.size())) return;
  points_.erase(points_.begin() + row);
  ShowPoints();
}

void CalibrationDialog::Save() {
  if (points_.size() < heading::kMinCalibrationPoints) {
    Say("mindestens 2 Punkte n\xF6tig");
    return;
  }
  heading::HeadingOptions options;
  options.calibration = points_;
  std::string error;
  // Builds a model only for its error text and drops it: points it rejects never reach the save
  // hook, and present_ stays as it was.
  heading::HeadingModel::Make({}, options, &error);
  if (!error.empty()) {
    Say("nicht gespeichert: " + error);
    return;
  }
  // A missing hook counts as a failed save.
  if (hooks_.save && hooks_.save(points_)) {
    Say("gespeichert, gilt ab dem n\xE4" "chsten Start");
  } else {
    Say("nicht gespeichert");
  }
}

void CalibrationDialog::ShowPoints() {
  tPunkte_->setRowCount(int(points_.size()));
  double largest = 0.0;
  for (std::size_t i = 0; i < points_.size(); ++i) {
    const heading::CalibrationPoint& p = points_[i];
    const double before = present_.ShaftDegrees(p.counts);
    // Positive when the entered heading lies above the present setting's: 370 against 365.5 gives
    // 4.5. The summary takes the size without the sign, so -3 outweighs 2.
    const double residual = p.degrees - before;
    largest = std::max(largest, std::abs(residual));
    const std::string cells[] = {std::to_string(p.counts), Degrees(p.degrees), Degrees(before),
                                 Degrees(residual)};
    for (int column = 0; column < 4; ++column)
      tPunkte_->setItem(int(i), column, new QTableWidgetItem(Latin1(cells[column])));
  }
  const std::string largestText =
      "gr\xF6\xDF" "te Abweichung der bisherigen Einstellung: " + Degrees(largest);
  // Without points the label is blank, since a deviation of 0 would read as a measured result.
  lAbweichung_->setText(points_.empty() ? QString() : Latin1(largestText));
}

void CalibrationDialog::Say(const std::string& text) { lMeldung_->setText(Latin1(text)); }
