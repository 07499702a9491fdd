// SPDX-License-Identifier: MIT
#include "shmbufferintegration.h"

// Hands Qt a fresh integration on each call, whatever key and parameters it passes.
QtWaylandClient::QWaylandClientBufferIntegration *ShmBufferIntegrationPlugin::create(const QString &,
                                                                                      const QStringList &)
{
    return new ShmBufferIntegration;
}
