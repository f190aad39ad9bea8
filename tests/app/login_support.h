#pragma once
// Shared by the login tests: the real main window, the authority simulator
// over 127.0.0.1 standing in for the internal ('#') server, a scripted UI
// port, and the fixed waits shortened.
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QTimer>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/QuilletDlg.h"
#include "app/WaitTimings.h"
#include "session/EnrolmentSession.h"
#include "platform/NetworkState.h"
#include "token/Pkcs11Manager.h"
#include "service/ProxySettings.h"
#include "service/ServiceTestSeam.h"
#include "tests/support/ScriptedUi.h"
#include "tests/support/SimServer.h"
#include "tests/support/TempDir.h"

namespace login_test {

inline const std::string kRequired = "Required columns cannot be empty";
inline const std::string kInvalid = "Credentials are not valid,Please enter valid id and password.";
inline const std::string kUpdate = "Please download the latest version of Quillet. Do you want to proceed ?";
inline const std::string kNoConnection =
    "Please check your internet connection or add proxy setting if applicable.";
inline const std::string kVersionUnchecked =
    "The version of Quillet could not be checked: the version server did not answer.\n" + kNoConnection;

using Rows = std::vector<std::pair<std::string, std::string>>;

// Runs action on the next modal dialog (polling every 10 ms); gives up after
// five seconds so that a missing dialog fails the test instead of hanging it.
inline void OnNextModal(std::function<void(QWidget*)> action, int attempts = 500)
{
    QTimer::singleShot(10, [action, attempts] {
        if (QWidget* modal = QApplication::activeModalWidget())
            action(modal);
        else if (attempts > 0)
            OnNextModal(action, attempts - 1);
    });
}

// A data file of extra applications for the simulator.
inline std::string WriteSimData(const TempDir& dir, const std::string& text)
{
    const std::string path = (dir.path() / "applications.txt").string();
    std::ofstream(path) << text;
    return path;
}

class LoginFixture : public ::testing::Test {
protected:
    void StartSim(std::vector<std::string> args = {})
    {
        sim_ = std::make_unique<SimServer>(std::move(args));
        PointServerAt(ServerKind::Internal, sim_->baseUrl());
        PointServerAt(ServerKind::Test, sim_->baseUrl());
    }

    void SetUp() override
    {
        ResetSession();
        ResetServiceForTesting();
        TheProxySettings() = {};
        SetWaitScale(0.001);
        ForceInternetStateForTesting(InternetConnected);
        // No provider installed unless a test says otherwise.
        thePKCS11Manager.locations.registry = emptyRegistry_.path();
        window_ = std::make_unique<CQuilletiDlg>();
    }

    void TearDown() override
    {
        window_.reset();
        ForceInternetStateForTesting(std::nullopt);
        thePKCS11Manager.locations = ProviderLocations{};
        SetWaitScale(1.0);
        TheProxySettings() = {};
        ResetServiceForTesting();
    }

    CQuilletiDlg& window() { return *window_; }

    // A new run: empty session, fresh window (DN values of an earlier reply
    // would otherwise stay for elements a later reply leaves out).
    void NewWindow()
    {
        window_.reset();
        ResetSession();
        window_ = std::make_unique<CQuilletiDlg>();
    }
    SimServer& sim() { return *sim_; }

    void Login(const QString& id, const QString& challengeCode)
    {
        window().ControlAs<QLineEdit>(ctl::ApplicationIdBox)->setText(id);
        window().ControlAs<QLineEdit>(ctl::ChallengeCodeBox)->setText(challengeCode);
        window().LoginClicked();
    }

    Rows DnRows()
    {
        Rows rows;
        QTreeWidget* list = window().DnListControl;
        for (int i = 0; list && i < list->topLevelItemCount(); ++i)
            rows.emplace_back(list->topLevelItem(i)->text(0).toStdString(),
                              list->topLevelItem(i)->text(1).toStdString());
        return rows;
    }

    bool Visible(int id) { return !window().Control(id)->isHidden(); }
    bool Checked(int id) { return window().ControlAs<QAbstractButton>(id)->isChecked(); }
    bool Enabled(int id) { return window().Control(id)->isEnabled(); }
    std::string Text(int id) { return window().ControlAs<QLabel>(id)->text().toStdString(); }

    bool OnLoginScreen()
    {
        return Visible(ctl::ApplicationIdBox) && Visible(ctl::Login) && !Visible(ctl::YesRadio);
    }

    ScriptedUi ui;

private:
    TempDir emptyRegistry_{"providers"};
    std::unique_ptr<SimServer> sim_;
    std::unique_ptr<CQuilletiDlg> window_;
};

}  // namespace login_test
