// Building and painting the main window alone: from the application object
// (the program's own set-up: style, icon) to the login window painted,
// against a bare Qt window of the same size (the floor). Each measurement runs
// in a fresh process, so it pays for fonts and pictures as a start does.
// Beside them, the bare window with one line of text: the fonts any window
// with text pays for, which the bare floor leaves out.
//   window_bench [--runs N]
#include <QApplication>
#include <QLabel>
#include <QScreen>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <memory>
#include <vector>

#include "app/Quillet.h"
#include "app/QuilletDlg.h"
#include "bench/gui/Measure.h"
#include "bench/gui/PaintWatch.h"
#include "resources/RenderCount.h"

namespace {

double BuildAndPaintQuillet()
{
    const double start = bench::NowMs();
    auto window = std::make_unique<CQuilletiDlg>();
    if (!bench::ShowAndPaint(*window))
        std::printf("the window did not paint\n");
    const double ms = bench::NowMs() - start;
    return ms;
}

double BuildAndPaintBare(bool withText)
{
    const double start = bench::NowMs();
    auto window = std::make_unique<QWidget>();
    if (withText)
        (new QLabel(QStringLiteral("Application ID"), window.get()))->move(20, 20);
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        window->move(screen->availableGeometry().topLeft());
    window->resize(626, 588);
    if (!bench::ShowAndPaint(*window))
        std::printf("the bare window did not paint\n");
    return bench::NowMs() - start;
}

// One measurement in a fresh process (this program again, "--one quillet" or
// "--one bare"): the first window of a process pays for the fonts and
// pictures, as the subscriber's does.
int MeasureOne(int argc, char** argv, const std::string& which)
{
    CQuilletiApp app(argc, argv);
    const auto renders = ImageRenderCount();
    const double cpu = bench::CpuMs();
    const double ms = which == "quillet" ? BuildAndPaintQuillet() : BuildAndPaintBare(which == "text");
    std::printf("%f %f %llu\n", ms, bench::CpuMs() - cpu,
                static_cast<unsigned long long>(ImageRenderCount() - renders));
    return 0;
}

struct One {
    double ms = 0, cpuMs = 0;
    unsigned long long renders = 0;
};

bool RunOne(const char* self, const char* which, One& out)
{
    const std::string command = std::string(self) + " --one " + which + " 2>/dev/null";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return false;
    const int got = std::fscanf(pipe, "%lf %lf %llu", &out.ms, &out.cpuMs, &out.renders);
    return ::pclose(pipe) == 0 && got == 3;
}

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--one") == 0)
            return MeasureOne(argc, argv, argv[i + 1]);

    const int runs = bench::RunsOption(argc, argv, 21);
    char self[4096] = {};
    if (::readlink("/proc/self/exe", self, sizeof self - 1) <= 0)
        return 1;
    const char* const sides[] = {"quillet", "bare", "text"};
    constexpr int count = 3;
    std::vector<double> ms[count], cpu[count];
    unsigned long long renders = 0;
    for (int i = 0; i < runs; ++i) {
        for (int k = 0; k < count; ++k) {
            const int which = (i + k) % count;  // each goes first in turn
            One one;
            if (!RunOne(self, sides[which], one)) {
                std::printf("a measuring run failed\n");
                return 1;
            }
            ms[which].push_back(one.ms);
            cpu[which].push_back(one.cpuMs);
            if (which == 0)
                renders = one.renders;
        }
    }
    std::printf("building and painting the first window of a process, after the application object,\n"
                "%d alternating runs each, medians (floor: a bare window of the same size)\n", runs);
    bench::PrintRatio("build and paint the login window", bench::Median(ms[0]), bench::Median(ms[1]), "ms", 1.3);
    bench::PrintRatio("  the same in CPU time", bench::Median(cpu[0]), bench::Median(cpu[1]), "ms", 1.3);
    // Not goals: what one line of text alone adds to the floor, and where the
    // window stands beside a window that shows text.
    bench::PrintRatio("  bare window with one line of text, CPU", bench::Median(cpu[2]), bench::Median(cpu[1]), "ms");
    bench::PrintRatio("  the window vs bare window with text, CPU", bench::Median(cpu[0]), bench::Median(cpu[2]), "ms");
    std::printf("%-44s %10llu\n", "pictures drawn for the first frame", renders);
    return 0;
}
