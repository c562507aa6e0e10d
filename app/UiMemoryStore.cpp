#include "UiMemoryStore.h"

#include <QSettings>
#include <QVariant>

CUiMemoryStore::CUiMemoryStore()
    : settings_(std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Kovra"),
                                            QStringLiteral("OstrandWindows")))
{
    settings_->setFallbacksEnabled(false);
}

CUiMemoryStore::CUiMemoryStore(const QString& iniFile)
    : settings_(std::make_unique<QSettings>(iniFile, QSettings::IniFormat))
{
    settings_->setFallbacksEnabled(false);
}

CUiMemoryStore::~CUiMemoryStore()
{
    settings_->sync();
}

std::optional<std::string> CUiMemoryStore::Value(const std::string& key) const
{
    const QVariant value = settings_->value(QString::fromStdString(key));
    if (!value.isValid())
        return std::nullopt;
    return value.toString().toStdString();
}

void CUiMemoryStore::SetValue(const std::string& key, const std::string& value)
{
    settings_->setValue(QString::fromStdString(key), QString::fromStdString(value));
}
