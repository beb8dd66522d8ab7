// The whole tool behind main(), so that it can also be driven in-process.
#pragma once

namespace morvane::cli {

// Parses the command line and runs the command; ToolError escapes for the caller to report.
// Key text among the arguments is overwritten with zeros once the tool has taken it.
int runTool(int argumentCount, char** arguments);
// runTool with every failure turned into its one-line message on standard error and its exit
// code: what main() does.
int runToolReportingErrors(int argumentCount, char** arguments);

}  // namespace morvane::cli
