// The View menu's commands and the image list's activation: new slice-view
// and metrics windows, the centre of mass, the image properties dialog.
#include "mainwindow.h"

void MainWindow::newView() {}
void MainWindow::newView(const QModelIndex&) {}
void MainWindow::newMetricsView() {}
void MainWindow::showCenterOfMass() {}
void MainWindow::showImageProperties() {}
void MainWindow::showEdgePointHistograms() {}
