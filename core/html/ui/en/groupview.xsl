<?xml version="1.0" encoding="UTF-8"?>
<!-- The group view: one row per calendar of the group, a cell per free block and per run
     of busy time, the combined row of everybody's busy time on top. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:include href="common.xsl"/>
  <xsl:output method="html" encoding="UTF-8"/>

  <xsl:template match="freeBusyBlock">
    <xsl:variable name="span">
      <xsl:choose>
        <xsl:when test="@span"><xsl:value-of select="@span"/></xsl:when>
        <xsl:otherwise>1</xsl:otherwise>
      </xsl:choose>
    </xsl:variable>
    <td colspan="{$span}" data-start="{StartTime/@iso}">
      <xsl:attribute name="title">
        <xsl:choose>
          <xsl:when test="@accessDenied = '1'">not shown to you</xsl:when>
          <xsl:when test="@fbtype = 'BUSY-TENTATIVE'">tentative</xsl:when>
          <xsl:when test="@fbtype = 'BUSY-UNAVAILABLE'">unavailable</xsl:when>
          <xsl:when test="@free = '0'">busy</xsl:when>
          <xsl:otherwise>free</xsl:otherwise>
        </xsl:choose>
      </xsl:attribute>
      <xsl:attribute name="class">
        <xsl:choose>
          <xsl:when test="@fbtype = 'BUSY-TENTATIVE'">tentative</xsl:when>
          <xsl:when test="@fbtype = 'BUSY-UNAVAILABLE'">unavailable</xsl:when>
          <xsl:when test="@free = '0'">busy</xsl:when>
          <xsl:otherwise>free</xsl:otherwise>
        </xsl:choose>
      </xsl:attribute>
      <xsl:for-each select=".//Event">
        <div class="entry event" data-uid="{@e_uid}">
          <span class="summary"><xsl:value-of select="@e_Summary"/></span>
          <xsl:if test="@e_Location != ''">
            <div class="location"><xsl:value-of select="@e_Location"/></div>
          </xsl:if>
          <xsl:if test="@e_Description != ''">
            <div class="description"><xsl:value-of select="@e_Description"/></div>
          </xsl:if>
        </div>
      </xsl:for-each>
    </td>
  </xsl:template>

  <xsl:template match="/">
    <xsl:call-template name="frame">
      <xsl:with-param name="body">
        <xsl:variable name="view" select="//availabilitylist"/>
        <xsl:call-template name="datenav"/>
        <h3 class="date" data-date="{substring(//timectx/StartTime/@iso, 1, 8)}">
          <xsl:call-template name="date"><xsl:with-param name="t" select="//timectx/StartTime"/></xsl:call-template>
        </h3>
        <p class="legend"><span class="busy">Busy</span><span class="tentative">Tentative</span><span class="unavailable">Unavailable</span><span class="free">Free</span><span class="unknown">Not shown to you</span></p>
        <div class="layout">
        <div class="view">
        <table class="grid group">
          <tr>
            <th class="person"></th>
            <xsl:for-each select="$view/freeBusy/freeBusyBlock">
              <th class="hour" data-start="{StartTime/@iso}">
                <xsl:value-of select="concat(StartTime/@hour, ':', StartTime/@minute)"/>
              </th>
            </xsl:for-each>
          </tr>
          <tr class="all">
            <th class="person">All</th>
            <xsl:apply-templates select="$view/freeBusy/freeBusyBlock"/>
          </tr>
          <xsl:for-each select="$view/attendeeFreeBusy">
            <tr class="calendar" data-calid="{@name}">
              <th class="person"><xsl:value-of select="@name"/></th>
              <xsl:apply-templates select="freeBusy/freeBusyBlock"/>
            </tr>
          </xsl:for-each>
        </table>
        </div>
        <aside><xsl:call-template name="minical"/><xsl:call-template name="groups"/></aside>
        </div>
      </xsl:with-param>
    </xsl:call-template>
  </xsl:template>
</xsl:stylesheet>
