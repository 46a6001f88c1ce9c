// KestDashboard's verbs for headless machines and scripts. --activate and
// --deactivate go through the runtime controller exactly as the Runtime
// pane's button does; --status reads the status file as the window's
// one-second poll does and prints it in a readable form.
#pragma once

#include <QString>

class QTextStream;
class RuntimeController;

class DashboardVerbs {
 public:
  enum class Verb { Activate, Deactivate, Status };

  // Runs the verb; the exit status of the program: 0 when the runtime ends
  // up active (Activate), inactive (Deactivate) or running (Status), else 1.
  static int run(Verb verb, RuntimeController& controller, QTextStream& out, QTextStream& err);

 private:
  static int activate(RuntimeController& controller, QTextStream& out, QTextStream& err);
  static int deactivate(RuntimeController& controller, QTextStream& out, QTextStream& err);
  static int status(RuntimeController& controller, QTextStream& out);
  // "Active runtime: ..." — what the loader's active-runtime file names now.
  static QString activeRuntimeLine(const RuntimeController& controller);
};
