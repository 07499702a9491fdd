// SPDX-License-Identifier: MIT
#pragma once

#include <QtWaylandClient/private/qwaylandclientbufferintegration_p.h>
#include <QtWaylandClient/private/qwaylandclientbufferintegrationplugin_p.h>

// Qt's Wayland plugin starts its OpenGL integration (EGL, and with it the GL
// driver) only to learn whether it may draw window frames. This one answers
// that from plain shared memory: frames yes, OpenGL never. Huesnap draws
// nothing with OpenGL.
class ShmBufferIntegration : public QtWaylandClient::QWaylandClientBufferIntegration
{
public:
    void initialize(QtWaylandClient::QWaylandDisplay *) override {}
    bool isValid() const override { return true; }
    bool supportsThreadedOpenGL() const override { return false; }
    bool supportsWindowDecoration() const override { return true; }
    // A window or context that asks for OpenGL is not made, and Qt says so
    // to its caller; widgets drawn in software (AA_ForceRasterWidgets) never ask.
    QtWaylandClient::QWaylandWindow *createEglWindow(QWindow *) override { return nullptr; }
    QPlatformOpenGLContext *createPlatformOpenGLContext(const QSurfaceFormat &, QPlatformOpenGLContext *) const override
    {
        return nullptr;
    }
};

// The factory Qt finds under wayland-graphics-integration-client by the key
// in shmbufferintegration.json (made from the .in file).
class ShmBufferIntegrationPlugin : public QtWaylandClient::QWaylandClientBufferIntegrationPlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QWaylandClientBufferIntegrationFactoryInterface_iid FILE "shmbufferintegration.json")

public:
    QtWaylandClient::QWaylandClientBufferIntegration *create(const QString &key, const QStringList &parameters) override;
};
