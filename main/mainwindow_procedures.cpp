// The Procedures menu: segmentation pipelines built in one step.
#include "mainwindow.h"

void MainWindow::startSegmentation() {}
void MainWindow::startSegmentationFemurTibia() {}
void MainWindow::testMeshAlignment() {}
void MainWindow::loadContour() {}
void MainWindow::loadSegmentation() {}
